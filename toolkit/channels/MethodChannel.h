#pragma once

#include "toolkit/channels/BinaryMessenger.h"
#include "toolkit/channels/MessengerRef.h"
#include "toolkit/channels/MethodCall.h"

#include <QCborValue>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace toolkit {

// Named method calls over a BinaryMessenger with the standard method codec.
//
// The channel object owns the handler it installs: destroying the channel (or passing an
// empty function) removes it, so a handler that captures its owner cannot outlive it. Keep
// the channel alive as long as it should answer. One handler per channel name and
// messenger: a later one replaces an earlier one.
class MethodChannel {
public:
    using MethodCallHandler = std::function<QCoro::Task<QCborValue>(MethodCall)>;

    MethodChannel(BinaryMessenger& messenger, QString name);
    ~MethodChannel();
    MethodChannel(MethodChannel&& other) noexcept;
    MethodChannel& operator=(MethodChannel&&) = delete;
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const QString& name() const { return m_name; }
    BinaryMessenger& messenger() const { return m_messenger.raw(); }

    // Sends the call now and completes with the reply's value. Throws ChannelError for an
    // error reply (also CHANNEL_CLOSED / REPLY_DROPPED when the messenger or the other side
    // went away),
    // MissingPluginError when nobody implements the method, FormatError for arguments that
    // cannot cross or a malformed reply. No time-out of its own: callers bound the wait.
    QCoro::Task<QCborValue> invokeMethod(const QString& method, QCborValue arguments = {}) const;

    // The handler's ChannelError becomes an error reply, MissingPluginError a not-implemented
    // reply, anything else an error reply with code UNEXPECTED_ERROR.
    void setMethodCallHandler(MethodCallHandler handler);

private:
    MessengerRef m_messenger;
    QString m_name;
    bool m_ownsHandler = false;
};

} // namespace toolkit
