#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace host {

// Ed25519 checks with libsodium. A feed is signed as it stands; an archive is signed over
// its SHA-512 digest (the prehashed form), so it is checked as a stream and never read whole.
class UpdateSignature {
public:
    static constexpr int kPublicKeyBytes = 32;
    static constexpr int kSignatureBytes = 64;

    static bool verifyDetached(const QByteArray& message, const QByteArray& signature,
                               const QByteArray& publicKey);

    // Reads `path` in blocks; false when it cannot be read or the signature does not match.
    static bool verifyFile(const QString& path, const QByteArray& signature,
                           const QByteArray& publicKey);
};

// The prehashed signature of a stream, fed block by block.
class StreamingSignature {
public:
    StreamingSignature();
    ~StreamingSignature();
    StreamingSignature(const StreamingSignature&) = delete;
    StreamingSignature& operator=(const StreamingSignature&) = delete;

    void update(const char* data, std::size_t size);
    bool verify(const QByteArray& signature, const QByteArray& publicKey);
    // `secretKey` is 64 raw bytes; answers the 64-byte signature.
    QByteArray sign(const QByteArray& secretKey);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace host
