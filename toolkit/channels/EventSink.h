#pragma once

#include "toolkit/channels/MessengerRef.h"

#include <QCborValue>
#include <QString>

#include <optional>

namespace toolkit {

// Sends the events of one listen of an event channel. Once the stream is cancelled,
// re-listened, ended or its channel is gone, the sink is inert and drops what it is given
// (events produced while nobody listens are dropped).
class EventSink {
public:
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    // A value that cannot cross (FormatError) is dropped with a warning.
    void success(const QCborValue& event);
    void error(const QString& code, const std::optional<QString>& message = std::nullopt,
               const QCborValue& details = {});
    // Ends the stream; the sink is inert afterwards.
    void endOfStream();

    bool isActive() const { return m_active; }

private:
    friend class EventChannel;
    EventSink(BinaryMessenger& messenger, QString channel)
        : m_messenger(messenger)
        , m_channel(std::move(channel)) {}
    void deactivate() { m_active = false; }
    void sendEnvelope(const QByteArray& envelope);

    MessengerRef m_messenger;
    QString m_channel;
    bool m_active = true;
};

} // namespace toolkit
