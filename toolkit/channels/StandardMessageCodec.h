#pragma once

#include <QByteArray>
#include <QCborValue>

namespace toolkit {

// Encodes the plain values that may cross a channel as CBOR: null, bool, integer (64-bit),
// double, text, bytes, array and map (any of these as keys, kept apart by type, so the
// integer key 1 and the text key "1" stay two keys). Anything else (tags, dates, URLs,
// undefined, other simple values) is refused in both directions, so no value can arrive
// as something its sender did not mean.
//
// On encode, an undefined value (a default-constructed QCborValue) means "no value" and is
// written as null.
class StandardMessageCodec {
public:
    // Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
    static constexpr int kMaxDepth = 256;

    // Throws FormatError for a value that cannot cross.
    static QByteArray encode(const QCborValue& value);
    // Throws FormatError for malformed bytes, unsupported items, duplicate map keys,
    // integers outside 64-bit range and trailing bytes.
    static QCborValue decode(const QByteArray& bytes);
};

} // namespace toolkit
