#pragma once

#include "toolkit/channels/MethodCall.h"
#include "toolkit/core/Errors.h"

#include <QByteArray>
#include <QCborValue>

#include <optional>

namespace toolkit {

// The envelopes that method and event channels put around values, on top of
// StandardMessageCodec:
//   call           [method, arguments]
//   success        [0, value]
//   error          [1, code, message or null, details]
//   end of stream  [2]                   (event channels only)
// Not implemented has no envelope: it is the absent binary reply (std::nullopt).
class StandardMethodCodec {
public:
    // What a reply or event envelope holds.
    struct Envelope {
        enum class Kind { success, error, endOfStream };
        Kind kind = Kind::success;
        QCborValue value;                  // success
        std::optional<ChannelError> error; // error
    };

    static QByteArray encodeMethodCall(const MethodCall& call);
    // Throws FormatError.
    static MethodCall decodeMethodCall(const QByteArray& message);

    static QByteArray encodeSuccessEnvelope(const QCborValue& value);
    static QByteArray encodeErrorEnvelope(const QString& code,
                                          const std::optional<QString>& message = std::nullopt,
                                          const QCborValue& details = {});
    static QByteArray encodeErrorEnvelope(const ChannelError& error);
    // The reply for a handler that failed with something other than a ChannelError.
    static QByteArray encodeUnexpectedErrorEnvelope(const char* what);
    static QByteArray encodeEndOfStreamEnvelope();

    // Throws FormatError.
    static Envelope decodeEnvelope(const QByteArray& envelope);

    // The value of a method reply. Throws ChannelError for an error reply,
    // MissingPluginError for no reply (not implemented) and FormatError for a malformed one.
    static QCborValue decodeReply(const std::optional<QByteArray>& reply,
                                  const QString& channel = {}, const QString& method = {});
};

} // namespace toolkit
