/*
 * Gives method calls and their replies a fixed array shape on top of StandardMessageCodec. A call
 * is [method, arguments]; a reply envelope starts with an integer for its kind: [0, value] for
 * success, [1, code, message, details] for an error and [2] for the end of a stream. Decoding
 * checks the kind and the exact element count before it fills a result, and decodeReply() then
 * turns an envelope into a returned value or an exception.
 */
#include "toolkit/channels/StandardMethodCodec.h"

#include "toolkit/channels/ChannelErrorCodes.h"
#include "toolkit/channels/StandardMessageCodec.h"

#include <QCborArray>

namespace toolkit {

namespace {

// These numbers are written into the envelopes, so both ends of a channel must agree on them.
constexpr qint64 kSuccessTag = 0;
constexpr qint64 kErrorTag = 1;
constexpr qint64 kEndOfStreamTag = 2;

[[noreturn]] void fail(const QString& why) {
    throw FormatError(QStringLiteral("Malformed channel envelope: ") + why);
}

// The message codec accepts any single value, so a well-formed number or map gets this far and has
// to be refused here.
QCborArray decodeArray(const QByteArray& bytes, const QString& what) {
    const QCborValue value = StandardMessageCodec::decode(bytes);
    if (!value.isArray()) {
        fail(what + QStringLiteral(" is not an array"));
    }
    return value.toArray();
}

} // namespace

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    return StandardMessageCodec::encode(QCborArray{call.method, call.arguments});
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& message) {
    const QCborArray array = decodeArray(message, QStringLiteral("method call"));
    if (array.size() != 2 || !array.at(0).isString()) {
        fail(QStringLiteral("method call needs a method name and arguments"));
    }
    return MethodCall{array.at(0).toString(), array.at(1)};
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const QCborValue& value) {
    return StandardMessageCodec::encode(QCborArray{kSuccessTag, value});
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code,
                                                    const std::optional<QString>& message,
                                                    const QCborValue& details) {
    // A missing message is sent as null, which keeps it apart from an empty one; decodeEnvelope()
    // turns null back into no message.
    const QCborValue messageValue = message ? QCborValue(*message) : QCborValue(nullptr);
    return StandardMessageCodec::encode(QCborArray{kErrorTag, code, messageValue, details});
}

// Throws FormatError when the details hold a value that cannot cross; answerCall() then falls back
// to the code and message alone.
QByteArray StandardMethodCodec::encodeErrorEnvelope(const ChannelError& error) {
    return encodeErrorEnvelope(error.code(), error.message(), error.details());
}

QByteArray StandardMethodCodec::encodeUnexpectedErrorEnvelope(const char* what) {
    return encodeErrorEnvelope(channel_error_codes::kUnexpectedError, QString::fromUtf8(what));
}

QByteArray StandardMethodCodec::encodeEndOfStreamEnvelope() {
    return StandardMessageCodec::encode(QCborArray{kEndOfStreamTag});
}

StandardMethodCodec::Envelope StandardMethodCodec::decodeEnvelope(const QByteArray& envelope) {
    const QCborArray array = decodeArray(envelope, QStringLiteral("envelope"));
    // The kind must be a CBOR integer: an envelope starting with the double 0.0 is refused, not
    // read as success.
    if (array.isEmpty() || !array.at(0).isInteger()) {
        fail(QStringLiteral("envelope has no kind"));
    }
    Envelope result;
    switch (array.at(0).toInteger()) {
    case kSuccessTag:
        if (array.size() != 2) {
            fail(QStringLiteral("success envelope needs one value"));
        }
        result.kind = Envelope::Kind::success;
        result.value = array.at(1);
        return result;
    case kErrorTag: {
        // Details may be of any type, but their place must be filled: [1, code, null] has three
        // elements and fails, while [1, code, null, null] passes.
        if (array.size() != 4 || !array.at(1).isString() ||
            !(array.at(2).isString() || array.at(2).isNull())) {
            fail(QStringLiteral("error envelope needs a code, a message or null, and details"));
        }
        std::optional<QString> message;
        if (array.at(2).isString()) {
            message = array.at(2).toString();
        }
        result.kind = Envelope::Kind::error;
        result.error.emplace(array.at(1).toString(), message, array.at(3));
        return result;
    }
    case kEndOfStreamTag:
        if (array.size() != 1) {
            fail(QStringLiteral("end-of-stream envelope carries nothing"));
        }
        result.kind = Envelope::Kind::endOfStream;
        return result;
    default:
        fail(QStringLiteral("unknown envelope kind"));
    }
}

QCborValue StandardMethodCodec::decodeReply(const std::optional<QByteArray>& reply,
                                            const QString& channel, const QString& method) {
    // No reply and an empty reply differ: a missing one means not implemented, while zero bytes go
    // on to the decoder and fail there as malformed.
    if (!reply) {
        throw MissingPluginError(
            QStringLiteral("No implementation found for method %1 on channel %2")
                .arg(method, channel));
    }
    Envelope envelope = decodeEnvelope(*reply);
    switch (envelope.kind) {
    case Envelope::Kind::success:
        return envelope.value;
    case Envelope::Kind::error:
        throw *envelope.error;
    case Envelope::Kind::endOfStream:
        // An end-of-stream envelope is well formed, but it carries no value to return, so it
        // leaves the switch and fails below.
        break;
    }
    fail(QStringLiteral("a method reply cannot end a stream"));
}

} // namespace toolkit
