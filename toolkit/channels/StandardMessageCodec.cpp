/*
 * Converts between QCborValue and CBOR bytes, holding both directions to the same restricted set
 * of values. Encoding walks the value recursively and writes it out. Decoding takes two passes:
 * Validator first walks the raw stream and throws on the first thing it refuses, then QCborValue
 * parses the same bytes into the result. Failures in either direction are thrown as FormatError,
 * so no partial result is returned.
 */
#include "toolkit/channels/StandardMessageCodec.h"

#include "toolkit/core/Errors.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QSet>

#include <limits>

namespace toolkit {

namespace {

[[noreturn]] void failEncode(const QString& why) {
    throw FormatError(QStringLiteral("Value cannot cross a channel: ") + why);
}

[[noreturn]] void failDecode(const QString& why) {
    throw FormatError(QStringLiteral("Malformed channel message: ") + why);
}

void write(QCborStreamWriter& writer, const QCborValue& value, int depth) {
    // The outermost value has depth 0 and the limit itself is allowed: a number inside 256 nested
    // arrays is at depth 256 and passes, one array more is refused. Validator applies the same
    // limit.
    if (depth > StandardMessageCodec::kMaxDepth) {
        failEncode(QStringLiteral("nested too deeply"));
    }
    switch (value.type()) {
    // This also holds inside containers, so a call whose arguments were left out is written as its
    // method name followed by null.
    case QCborValue::Undefined:
    case QCborValue::Null:
        writer.append(nullptr);
        return;
    case QCborValue::False:
        writer.append(false);
        return;
    case QCborValue::True:
        writer.append(true);
        return;
    case QCborValue::Integer:
        writer.append(value.toInteger());
        return;
    case QCborValue::Double:
        writer.append(value.toDouble());
        return;
    case QCborValue::String:
        writer.append(value.toString());
        return;
    case QCborValue::ByteArray:
        writer.append(value.toByteArray());
        return;
    case QCborValue::Array: {
        const QCborArray array = value.toArray();
        writer.startArray(quint64(array.size()));
        for (const QCborValue& element : array) {
            write(writer, element, depth + 1);
        }
        writer.endArray();
        return;
    }
    case QCborValue::Map: {
        const QCborMap map = value.toMap();
        writer.startMap(quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            write(writer, it.key(), depth + 1);
            write(writer, it.value(), depth + 1);
        }
        writer.endMap();
        return;
    }
    // Tags, dates, URLs and other simple values end up here. The exception unwinds encode(), which
    // discards the bytes written so far.
    default:
        failEncode(QStringLiteral("unsupported type %1").arg(int(value.type())));
    }
}

// The writer picks the encoding from the value alone, not from how the sender wrote it. The
// integer 1 may arrive as the byte 01 or as 18 01, and both give 01 here; a double is written at
// full width whatever width it arrived in.
template <typename T> void appendCanonical(QByteArray* out, const T& value) {
    QCborStreamWriter writer(out);
    writer.append(value);
}

// Walks one item of `reader`, checking that it holds only values that may cross. When
// `canonical` is given, the item is also written there in one canonical form, which is what
// map keys are compared by (so 1 and 1.0, or "1" and 1, remain different keys).
class Validator {
public:
    explicit Validator(QCborStreamReader& reader)
        : m_reader(reader) {}

    // Consumes exactly one item, including everything nested in it, and leaves the reader on
    // whatever follows. Containers come back here for each element with depth + 1.
    void item(int depth, QByteArray* canonical) {
        if (depth > StandardMessageCodec::kMaxDepth) {
            failDecode(QStringLiteral("nested too deeply"));
        }
        checkReader();
        switch (m_reader.type()) {
        case QCborStreamReader::UnsignedInteger: {
            const quint64 number = m_reader.toUnsignedInteger();
            // CBOR's unsigned integers reach 2^64 - 1, while QCborValue holds integers as qint64,
            // so anything from 2^63 upwards is refused here.
            if (number > quint64(std::numeric_limits<qint64>::max())) {
                failDecode(QStringLiteral("integer out of range"));
            }
            if (canonical) {
                appendCanonical(canonical, qint64(number));
            }
            advance();
            return;
        }
        case QCborStreamReader::NegativeInteger: {
            // Holds -1 - n as n + 1; 0 stands for -2^64.
            const quint64 magnitude = quint64(m_reader.toNegativeInteger());
            // For -1 the magnitude is 1, and for the smallest qint64, -2^63, it is 2^63, which
            // still passes. Zero needs its own test because it would otherwise look like the
            // smallest magnitude.
            if (magnitude == 0 || magnitude > (quint64(1) << 63)) {
                failDecode(QStringLiteral("integer out of range"));
            }
            if (canonical) {
                // Subtracting while unsigned wraps without overflow: magnitude 1 becomes 2^64 - 1,
                // which converts to -1. Negating after the conversion to qint64 would overflow for
                // 2^63.
                appendCanonical(canonical, qint64(0 - magnitude));
            }
            advance();
            return;
        }
        case QCborStreamReader::ByteArray: {
            if (!canonical) {
                // Audio buffers mostly: skip without copying; next() checks the length.
                advance();
                return;
            }
            QByteArray bytes;
            auto chunk = m_reader.readByteArray();
            // A string may arrive in several chunks. Joining them makes a key sent in pieces equal
            // to the same key sent whole.
            while (chunk.status == QCborStreamReader::Ok) {
                if (canonical) {
                    bytes += chunk.data;
                }
                chunk = m_reader.readByteArray();
            }
            if (chunk.status == QCborStreamReader::Error) {
                failDecode(QStringLiteral("bad byte string"));
            }
            if (canonical) {
                appendCanonical(canonical, bytes);
            }
            // There is no advance() here: reading up to the end of the string has already moved
            // the reader to the next item, and another step would skip that one.
            return;
        }
        case QCborStreamReader::String: {
            QString text;
            // Text is read through even when no canonical form is wanted, because readString()
            // reports invalid UTF-8 as an error.
            auto chunk = m_reader.readString();
            while (chunk.status == QCborStreamReader::Ok) {
                if (canonical) {
                    text += chunk.data;
                }
                chunk = m_reader.readString();
            }
            if (chunk.status == QCborStreamReader::Error) {
                failDecode(QStringLiteral("bad text string"));
            }
            if (canonical) {
                appendCanonical(canonical, text);
            }
            return;
        }
        case QCborStreamReader::Array:
            array(depth, canonical);
            return;
        case QCborStreamReader::Map:
            map(depth, canonical);
            return;
        case QCborStreamReader::SimpleType:
            simple(canonical);
            return;
        case QCborStreamReader::Float16:
        case QCborStreamReader::Float:
        case QCborStreamReader::Double: {
            // Each accessor is valid only for its own width, so the width is tested first.
            // Widening is exact: 1.5 sent as a half, a float or a double becomes the same number.
            const double number = m_reader.isDouble()  ? m_reader.toDouble()
                                  : m_reader.isFloat() ? double(m_reader.toFloat())
                                                       : double(m_reader.toFloat16());
            if (canonical) {
                appendCanonical(canonical, number);
            }
            advance();
            return;
        }
        // failDecode() does not return, so this case cannot run on into the next one.
        case QCborStreamReader::Tag:
            failDecode(QStringLiteral("tags are not supported"));
        case QCborStreamReader::Invalid:
            break;
        }
        failDecode(QStringLiteral("invalid item"));
    }

private:
    void checkReader() const {
        if (m_reader.lastError() != QCborError::NoError || !m_reader.isValid()) {
            failDecode(m_reader.lastError().toString());
        }
    }

    void advance() {
        m_reader.next();
        if (m_reader.lastError() != QCborError::NoError) {
            failDecode(m_reader.lastError().toString());
        }
    }

    void simple(QByteArray* canonical) {
        if (m_reader.isNull()) {
            if (canonical) {
                appendCanonical(canonical, nullptr);
            }
        } else if (m_reader.isFalse() || m_reader.isTrue()) {
            if (canonical) {
                appendCanonical(canonical, m_reader.isTrue());
            }
        } else {
            // Undefined is refused here although encode() accepts it, because encode() writes it
            // as null and so never puts it on the wire.
            failDecode(QStringLiteral("undefined and simple values are not supported"));
        }
        advance();
    }

    void array(int depth, QByteArray* canonical) {
        // The canonical form uses a start and an end byte in place of a count, since a sender may
        // leave the count out and it is then unknown at this point.
        if (canonical) {
            canonical->append(char(0x9f)); // indefinite-length array
        }
        enter();
        while (hasNext()) {
            item(depth + 1, canonical);
        }
        leave();
        if (canonical) {
            canonical->append(char(0xff));
        }
    }

    void map(int depth, QByteArray* canonical) {
        if (canonical) {
            canonical->append(char(0xbf)); // indefinite-length map
        }
        enter();
        // The set belongs to this one map, so a nested map may use the same keys again.
        QSet<QByteArray> keys;
        while (hasNext()) {
            QByteArray key;
            // The key's canonical bytes are needed even when the map itself is not part of a key.
            // With keys sent as 01 and 18 01, both become 01 and the second is refused as a
            // duplicate.
            item(depth + 1, &key);
            if (keys.contains(key)) {
                failDecode(QStringLiteral("duplicate map key"));
            }
            keys.insert(key);
            if (canonical) {
                canonical->append(key);
            }
            if (!hasNext()) {
                failDecode(QStringLiteral("map key without value"));
            }
            // The value is written out only when this map is itself inside a key; otherwise
            // canonical is null and the value is just checked.
            item(depth + 1, canonical);
        }
        leave();
        if (canonical) {
            canonical->append(char(0xff));
        }
    }

    void enter() {
        m_reader.enterContainer();
        if (m_reader.lastError() != QCborError::NoError) {
            failDecode(m_reader.lastError().toString());
        }
    }

    // Looks at the error first, so that a broken stream is not mistaken for the end of the
    // container.
    bool hasNext() {
        if (m_reader.lastError() != QCborError::NoError) {
            failDecode(m_reader.lastError().toString());
        }
        return m_reader.hasNext();
    }

    // Must be called only after hasNext() has returned false, since the reader can leave a
    // container only at its end.
    void leave() {
        m_reader.leaveContainer();
        if (m_reader.lastError() != QCborError::NoError) {
            failDecode(m_reader.lastError().toString());
        }
    }

    // Held by reference so that decode() can see afterwards how far the walk got.
    QCborStreamReader& m_reader;
};

} // namespace

QByteArray StandardMessageCodec::encode(const QCborValue& value) {
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    write(writer, value, 0);
    return bytes;
}

QCborValue StandardMessageCodec::decode(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        failDecode(QStringLiteral("empty"));
    }
    QCborStreamReader reader(bytes);
    Validator(reader).item(0, nullptr);
    if (reader.lastError() != QCborError::NoError) {
        failDecode(reader.lastError().toString());
    }
    // Exactly one item is allowed. For the bytes 01 02 the walk stops at offset 1 while the size
    // is 2, so the message is refused.
    if (reader.currentOffset() != bytes.size()) {
        failDecode(QStringLiteral("trailing bytes"));
    }
    // The bytes are known to be sound now; QCborValue builds maps without a per-key search.
    QCborParserError error;
    QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError) {
        failDecode(error.errorString());
    }
    return value;
}

} // namespace toolkit
