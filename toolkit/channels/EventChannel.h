#pragma once

#include "toolkit/channels/BinaryMessenger.h"
#include "toolkit/channels/EventSink.h"
#include "toolkit/channels/EventSubscription.h"
#include "toolkit/channels/StreamHandler.h"

#include <QCborValue>
#include <QString>

#include <functional>
#include <memory>

namespace toolkit {

// A stream of events over a BinaryMessenger. The listening side sends "listen" and
// "cancel" calls (standard method codec); the sending side's StreamHandler answers them and
// sends events through its EventSink as success, error or end-of-stream envelopes.
//
// As with MethodChannel, the channel owns the stream handler it installs: destroying the
// channel removes it and makes its sink inert. Subscriptions are independent objects.
class EventChannel {
public:
    EventChannel(BinaryMessenger& messenger, QString name);
    ~EventChannel();
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    const QString& name() const { return m_name; }

    // Sending side. An empty pointer removes the handler. A replaced handler's sink goes
    // inert.
    void setStreamHandler(std::shared_ptr<StreamHandler> handler);

    // Listening side. A failed listen (error reply, or nobody serving the channel, reported
    // as NOT_IMPLEMENTED) is passed to onError. Throws FormatError for arguments that cannot
    // cross. One listener per channel name and messenger: listening again on this object
    // cancels its earlier subscription first (so `m_sub = channel.listen(...)` is safe).
    std::unique_ptr<EventSubscription> listen(std::function<void(const QCborValue&)> onEvent,
                                              std::function<void(const ChannelError&)> onError = {},
                                              std::function<void()> onDone = {},
                                              QCborValue arguments = {});

private:
    struct Stream;

    MessengerRef m_messenger;
    QString m_name;
    std::shared_ptr<Stream> m_stream;                   // while a stream handler is installed
    std::weak_ptr<EventSubscription::State> m_listener; // the latest listen of this object
};

} // namespace toolkit
