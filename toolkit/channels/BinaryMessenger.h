#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace toolkit {

// Carries encoded messages between the two deliverables, channel by channel. Handlers and
// reply callbacks run on the main thread, never inside send().
class BinaryMessenger {
public:
    // std::nullopt: nobody handles the channel (not implemented).
    using BinaryReply = std::function<void(std::optional<QByteArray>)>;
    // The handler answers through `reply` at most once, now or later. A handler that lets go
    // of every copy of `reply` without answering gets the sender a REPLY_DROPPED error.
    using BinaryMessageHandler = std::function<void(const QByteArray&, BinaryReply)>;

    virtual ~BinaryMessenger() = default;

    virtual void send(const QString& channel, const QByteArray& message,
                      BinaryReply reply = {}) = 0;
    // Replaces the handler of `channel`; an empty handler removes it.
    virtual void setMessageHandler(const QString& channel, BinaryMessageHandler handler) = 0;

    // Expires when the messenger is destroyed, so channel objects, sinks and subscriptions
    // that outlive it turn inert instead of touching freed memory. Null: not tracked (the
    // messenger promises to outlive every channel on it).
    virtual std::shared_ptr<const void> lifetimeToken() const { return nullptr; }
};

} // namespace toolkit
