// Messages crossing a channel: values, method calls and reply envelopes. A value that decodes
// must encode and decode to the same value.
#include "toolkit/channels/StandardMessageCodec.h"
#include "toolkit/channels/StandardMethodCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const QCborValue value = toolkit::StandardMessageCodec::decode(bytes);
        if (toolkit::StandardMessageCodec::decode(toolkit::StandardMessageCodec::encode(value)) !=
            value) {
            std::abort(); // a decoded value does not survive a round trip
        }
    } catch (const toolkit::FormatError&) {
    }
    try {
        (void)toolkit::StandardMethodCodec::decodeMethodCall(bytes);
    } catch (const toolkit::FormatError&) {
    }
    try {
        (void)toolkit::StandardMethodCodec::decodeReply(bytes);
    } catch (const std::exception&) {
    }
    return 0;
}
