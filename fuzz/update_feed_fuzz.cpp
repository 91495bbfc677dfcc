// The update feed: the signature check over the whole document, and the reader over a body
// this harness signed itself (as if the feed came from the maker), which must verify.
#include "fuzz/FuzzSupport.h"
#include "host/platform/update/UpdateFeedReader.h"

#include <sodium.h>

#include <cstdlib>

namespace {

struct Keys {
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    Keys() {
        if (sodium_init() < 0) {
            std::abort();
        }
        crypto_sign_keypair(publicKey, secretKey);
    }
    QByteArray publicBytes() const {
        return QByteArray(reinterpret_cast<const char*>(publicKey), sizeof publicKey);
    }
    QByteArray sign(const QByteArray& body) const {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr,
                             reinterpret_cast<const unsigned char*>(body.data()),
                             static_cast<unsigned long long>(body.size()), secretKey);
        return body + host::UpdateFeedReader::kSignaturePrefix +
               QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64() +
               host::UpdateFeedReader::kSignatureSuffix + "\n";
    }
};

void readItems(const QByteArray& body) {
    if (const auto items = host::UpdateFeedReader::parse(body)) {
        for (const auto& item : *items) {
            if (item.release.downloadUrl) {
                (void)item.release.downloadUrl->toString();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Keys keys;
    const QByteArray input = fuzzsupport::bytes(data, size);
    if (const auto body = host::UpdateFeedReader::signedBody(input, keys.publicBytes())) {
        readItems(*body);
    }
    const auto body = host::UpdateFeedReader::signedBody(keys.sign(input), keys.publicBytes());
    if (!body || *body != input) {
        std::abort(); // a feed signed with the key does not verify as itself
    }
    readItems(*body);
    return 0;
}
