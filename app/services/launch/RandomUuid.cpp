/*
 * Draws sixteen bytes from libsodium, sets the version and variant bits and prints them as dashed
 * hex.
 */
#include "app/services/launch/RandomUuid.h"

#include <QByteArray>

#include <sodium.h>

#include <stdexcept>

QString randomUuidV4() {
    if (sodium_init() < 0) {
        throw std::runtime_error("No secure random source");
    }
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // The upper bits mark version and variant, the rest stay random: 0xAB becomes 0x4B here, and
    // 0xFF becomes 0xBF in byte 8.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' +
                               hex.mid(16, 4) + '-' + hex.mid(20, 12));
}
