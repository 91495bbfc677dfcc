#pragma once

#include "toolkit/channels/BinaryMessenger.h"
#include "toolkit/channels/MethodCall.h"

#include <optional>

namespace toolkit {

// The call a channel handler received, or nothing once the sender has been answered that
// its message is malformed.
std::optional<MethodCall> decodeIncomingCall(const QByteArray& message,
                                             const BinaryMessenger::BinaryReply& reply);

} // namespace toolkit
