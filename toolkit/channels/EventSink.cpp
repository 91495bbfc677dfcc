/*
 * Encodes events as envelopes and sends them on the channel without asking for a reply, as long as
 * the active flag is set. The flag is cleared by the end of the stream, by the owning channel or
 * by a lost messenger, and is never set again: a new listen gets a new sink.
 */
#include "toolkit/channels/EventSink.h"

#include "toolkit/channels/StandardMethodCodec.h"
#include "toolkit/logging/ToolkitLogging.h"

namespace toolkit {

void EventSink::success(const QCborValue& event) {
    if (!m_active) {
        return;
    }
    try {
        sendEnvelope(StandardMethodCodec::encodeSuccessEnvelope(event));
    } catch (const FormatError& error) {
        qCWarning(lcToolkitChannelEvents)
            << "Dropped an event on" << m_channel << ":" << error.what();
    }
}

void EventSink::error(const QString& code, const std::optional<QString>& message,
                      const QCborValue& details) {
    if (!m_active) {
        return;
    }
    QByteArray envelope;
    try {
        envelope = StandardMethodCodec::encodeErrorEnvelope(code, message, details);
    } catch (const FormatError&) {
        // Details that cannot cross: keep the code and message.
        envelope = StandardMethodCodec::encodeErrorEnvelope(code, message);
    }
    sendEnvelope(envelope);
}

void EventSink::endOfStream() {
    if (!m_active) {
        return;
    }
    sendEnvelope(StandardMethodCodec::encodeEndOfStreamEnvelope());
    m_active = false;
}

void EventSink::sendEnvelope(const QByteArray& envelope) {
    if (auto* messenger = m_messenger.get()) {
        messenger->send(m_channel, envelope);
    } else {
        // A destroyed messenger does not come back, so the sink goes inert and later events return
        // before being encoded.
        m_active = false;
    }
}

} // namespace toolkit
