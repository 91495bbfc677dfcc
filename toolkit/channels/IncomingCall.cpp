/*
 * Decodes a received message into a method call, or answers the sender with an error envelope when
 * the bytes are malformed. An empty result means the reply has been used, so the caller only has
 * to return.
 */
#include "toolkit/channels/IncomingCall.h"

#include "toolkit/channels/ChannelErrorCodes.h"
#include "toolkit/channels/StandardMethodCodec.h"
#include "toolkit/core/Errors.h"

namespace toolkit {

std::optional<MethodCall> decodeIncomingCall(const QByteArray& message,
                                             const BinaryMessenger::BinaryReply& reply) {
    try {
        return StandardMethodCodec::decodeMethodCall(message);
    } catch (const FormatError& error) {
        reply(StandardMethodCodec::encodeErrorEnvelope(channel_error_codes::kMalformedMessage,
                                                       QString::fromUtf8(error.what())));
        return std::nullopt;
    }
}

} // namespace toolkit
