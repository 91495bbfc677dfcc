/*
 * Hashes a device from its current position to its end with libsodium's streaming SHA-256, 64 KiB
 * at a time, so memory use does not grow with the file.
 */
#include "host/platform/FileDigest.h"

#include <QIODevice>

#include <sodium.h>

namespace host {

std::optional<QByteArray> sha256Hex(QIODevice& device) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(chunk.data(), chunk.size());
        // A read error gives up the whole digest instead of returning one for partial data.
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(chunk.constData()),
                                  static_cast<unsigned long long>(got));
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
}

} // namespace host
