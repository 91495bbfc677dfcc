#pragma once

#include <QString>

namespace toolkit::channel_error_codes {

// Codes of the failures that the channels themselves produce (handlers choose their own).

// A handler failed with something other than a ChannelError.
inline const QString kUnexpectedError = QStringLiteral("UNEXPECTED_ERROR");
// The messenger was torn down before the reply came.
inline const QString kChannelClosed = QStringLiteral("CHANNEL_CLOSED");
// The receiving side let go of the reply callback without answering.
inline const QString kReplyDropped = QStringLiteral("REPLY_DROPPED");
// The receiving side could not decode the message it was sent.
inline const QString kMalformedMessage = QStringLiteral("MALFORMED_MESSAGE");
// An event stream was asked for on a channel that nobody serves.
inline const QString kNotImplemented = QStringLiteral("NOT_IMPLEMENTED");
// A cancel arrived for a stream that is not running.
inline const QString kNoActiveStream = QStringLiteral("NO_ACTIVE_STREAM");

} // namespace toolkit::channel_error_codes
