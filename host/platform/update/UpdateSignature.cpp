/*
 * Checks Ed25519 signatures in two forms. verifyDetached takes a whole message from memory, while
 * verifyFile feeds a file block by block into a StreamingSignature, which keeps the running hash.
 * A signature made in one form does not verify in the other. A stream is fed with update and then
 * closed by a single verify or sign.
 */
#include "host/platform/update/UpdateSignature.h"

#include <QFile>

#include <sodium.h>

#include <vector>

namespace host {

struct StreamingSignature::State {
    crypto_sign_state state{};
};

StreamingSignature::StreamingSignature()
    : m_state(std::make_unique<State>()) {
    // sodium_init answers 1 when the library is already set up, so only a negative result is a
    // failure and later streams may call it again.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium did not initialise");
    }
    crypto_sign_init(&m_state->state);
}

// Defaulted here, where State is complete, because unique_ptr cannot delete an incomplete type.
StreamingSignature::~StreamingSignature() = default;

void StreamingSignature::update(const char* data, std::size_t size) {
    crypto_sign_update(&m_state->state, reinterpret_cast<const unsigned char*>(data), size);
}

bool StreamingSignature::verify(const QByteArray& signature, const QByteArray& publicKey) {
    // libsodium gets bare pointers and reads 64 and 32 bytes from them, so a shorter array would
    // be read past its end.
    if (signature.size() != UpdateSignature::kSignatureBytes ||
        publicKey.size() != UpdateSignature::kPublicKeyBytes) {
        return false;
    }
    // Finalising uses up the hash state, so this object cannot check or sign the same stream
    // again.
    return crypto_sign_final_verify(
               &m_state->state, reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

QByteArray StreamingSignature::sign(const QByteArray& secretKey) {
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES) {
        throw std::invalid_argument("not a secret key");
    }
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_final_create(&m_state->state, reinterpret_cast<unsigned char*>(signature.data()),
                             nullptr,
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
}

bool UpdateSignature::verifyDetached(const QByteArray& message, const QByteArray& signature,
                                     const QByteArray& publicKey) {
    // No StreamingSignature is built on this path, so the library is initialised here.
    if (sodium_init() < 0 || signature.size() != kSignatureBytes ||
        publicKey.size() != kPublicKeyBytes) {
        return false;
    }
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

bool UpdateSignature::verifyFile(const QString& path, const QByteArray& signature,
                                 const QByteArray& publicKey) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    StreamingSignature stream;
    std::vector<char> block(1 << 20);
    for (;;) {
        const qint64 read = file.read(block.data(), static_cast<qint64>(block.size()));
        // A negative count is a read error, zero is the end of the file. Taken for the end, an
        // error would have the signature checked over only part of the file.
        if (read < 0) {
            return false;
        }
        if (read == 0) {
            break;
        }
        stream.update(block.data(), static_cast<std::size_t>(read));
    }
    return stream.verify(signature, publicKey);
}

} // namespace host
