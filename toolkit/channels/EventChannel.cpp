/*
 * Connects a StreamHandler on one side to event callbacks on the other through messages on one
 * named channel. On the sending side, the installed message handler decodes each call, lets Stream
 * drive the StreamHandler and replies with an envelope. On the listening side, listen() installs a
 * handler for event envelopes, then sends the "listen" call. Both roles use the channel name's one
 * handler slot on their messenger, so whichever installs last on the same messenger displaces the
 * other.
 */
#include "toolkit/channels/EventChannel.h"

#include "toolkit/channels/ChannelErrorCodes.h"
#include "toolkit/channels/IncomingCall.h"
#include "toolkit/channels/StandardMethodCodec.h"
#include "toolkit/logging/ToolkitLogging.h"

namespace toolkit {

namespace {

const QString kListen = QStringLiteral("listen");
const QString kCancel = QStringLiteral("cancel");

// An empty optional means the StreamHandler accepted the call, which is answered as a success
// holding null.
QByteArray envelopeOf(const std::optional<ChannelError>& error) {
    if (!error) {
        return StandardMethodCodec::encodeSuccessEnvelope(QCborValue(nullptr));
    }
    try {
        return StandardMethodCodec::encodeErrorEnvelope(*error);
    } catch (const FormatError&) {
        // Details that cannot be encoded are left out, so the code and message still reach the
        // listener.
        return StandardMethodCodec::encodeErrorEnvelope(error->code(), error->message());
    }
}

} // namespace

// The sending side's state: the handler and the sink of the running stream.
struct EventChannel::Stream {
    std::shared_ptr<StreamHandler> handler;
    std::shared_ptr<EventSink> sink;

    // The handler may keep its own pointer to the sink, so dropping ours is not enough: it is
    // deactivated first and later events through that copy are discarded.
    void endSink() {
        if (sink) {
            sink->deactivate();
            sink.reset();
        }
    }

    QByteArray listen(BinaryMessenger& messenger, const QString& name,
                      const QCborValue& arguments) {
        if (sink) {
            // A new listen replaces the running stream.
            endSink();
            // The old sink is already inert, so events sent from within onCancel go nowhere. No
            // cancel call came with arguments, hence null, and an error here does not hold up the
            // new listen.
            if (auto error = handler->onCancel(QCborValue(nullptr))) {
                qCWarning(lcToolkitChannelEvents)
                    << "Cancel before re-listen failed on" << name << ":" << error->code();
            }
        }
        auto fresh = std::shared_ptr<EventSink>(new EventSink(messenger, name));
        sink = fresh;
        auto error = handler->onListen(arguments, fresh);
        if (error) {
            fresh->deactivate();
            // onListen may itself have replaced or removed the stream handler, which already ended
            // this sink. Only a sink that is still the current one is cleared.
            if (sink == fresh) {
                sink.reset();
            }
        }
        return envelopeOf(error);
    }

    QByteArray cancel(const QCborValue& arguments) {
        // A sink that ended its own stream is still stored but inactive, so a cancel crossing the
        // end-of-stream message gets NO_ACTIVE_STREAM and onCancel is not called.
        if (!sink || !sink->isActive()) {
            sink.reset();
            return StandardMethodCodec::encodeErrorEnvelope(
                channel_error_codes::kNoActiveStream, QStringLiteral("No active stream to cancel"));
        }
        endSink();
        return envelopeOf(handler->onCancel(arguments));
    }
};

EventChannel::EventChannel(BinaryMessenger& messenger, QString name)
    : m_messenger(messenger)
    , m_name(std::move(name)) {}

EventChannel::~EventChannel() {
    // Only an installed stream handler is removed. A channel used just for listening leaves the
    // message handler alone, because it belongs to the subscription, which may outlive the
    // channel.
    if (m_stream) {
        m_stream->endSink();
        if (auto* messenger = m_messenger.get()) {
            messenger->setMessageHandler(m_name, {});
        }
    }
}

// The replaced handler gets no onCancel; its sink just stops sending. If the messenger is gone,
// the old stream is still ended but the new handler is not installed.
void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) {
    if (m_stream) {
        m_stream->endSink();
        m_stream.reset();
    }
    BinaryMessenger* messenger = m_messenger.get();
    if (!messenger) {
        return;
    }
    if (!handler) {
        messenger->setMessageHandler(m_name, {});
        return;
    }
    m_stream = std::make_shared<Stream>();
    m_stream->handler = std::move(handler);
    // The closure shares ownership of the Stream and copies the name instead of capturing this
    // channel, so the state lasts through a call in which the StreamHandler destroys the channel.
    messenger->setMessageHandler(
        m_name, [stream = m_stream, messenger, name = m_name](const QByteArray& message,
                                                              BinaryMessenger::BinaryReply reply) {
            std::optional<MethodCall> call = decodeIncomingCall(message, reply);
            if (!call) {
                return;
            }
            QByteArray answer;
            try {
                if (call->method == kListen) {
                    // The messenger runs this handler, so it is alive here.
                    answer = stream->listen(*messenger, name, call->arguments);
                } else if (call->method == kCancel) {
                    answer = stream->cancel(call->arguments);
                } else {
                    // An empty reply tells the caller that the method is not implemented.
                    reply(std::nullopt);
                    return;
                }
            } catch (const std::exception& error) {
                answer = StandardMethodCodec::encodeUnexpectedErrorEnvelope(error.what());
            } catch (...) {
                answer = StandardMethodCodec::encodeUnexpectedErrorEnvelope("Unknown failure");
            }
            // Replying outside the try block keeps an exception from the reply itself from causing
            // a second answer.
            reply(answer);
        });
}

std::unique_ptr<EventSubscription>
EventChannel::listen(std::function<void(const QCborValue&)> onEvent,
                     std::function<void(const ChannelError&)> onError, std::function<void()> onDone,
                     QCborValue arguments) {
    using State = EventSubscription::State;
    // Encoded before anything changes: if the arguments throw FormatError, the earlier
    // subscription keeps running.
    const QByteArray listenCall =
        StandardMethodCodec::encodeMethodCall(MethodCall{kListen, arguments});

    // Listening again replaces the earlier subscription of this channel: its cancel goes
    // out first, and it leaves the handler to the new one.
    if (auto previous = m_listener.lock()) {
        // This also makes the old subscription inactive, so when the caller's assignment destroys
        // it after this function returns, it neither sends a second cancel nor removes the new
        // handler.
        previous->stop(true, false);
    }

    auto state =
        std::make_shared<State>(State{m_messenger,
                                      m_name,
                                      std::move(arguments),
                                      {std::move(onEvent), std::move(onError), std::move(onDone)}});
    m_listener = state;
    BinaryMessenger* messenger = m_messenger.get();
    if (!messenger) {
        // Here onError runs before the caller has received the subscription, which is then
        // returned inactive.
        if (state->callbacks.onError) {
            state->callbacks.onError(ChannelError(channel_error_codes::kChannelClosed,
                                                  QStringLiteral("The messenger is gone")));
        }
        state->active = false;
        return std::unique_ptr<EventSubscription>(new EventSubscription(state));
    }
    // The messenger's closures hold the state weakly, so the subscription decides how long it
    // lives and they do nothing once it is destroyed.
    std::weak_ptr<State> weak = state;

    auto reportError = [](const std::shared_ptr<State>& current, const ChannelError& error) {
        if (current->active && current->callbacks.onError) {
            current->callbacks.onError(error);
        }
    };

    // Installed before the call is sent, because a StreamHandler may emit events inside onListen,
    // and those arrive ahead of the reply to "listen".
    messenger->setMessageHandler(
        m_name, [weak, reportError](const QByteArray& message, BinaryMessenger::BinaryReply) {
            // Held here: a callback may destroy its own subscription.
            const auto current = weak.lock();
            if (!current || !current->active) {
                return;
            }
            StandardMethodCodec::Envelope envelope;
            try {
                envelope = StandardMethodCodec::decodeEnvelope(message);
            } catch (const FormatError& error) {
                // A message that cannot be decoded is reported, but the subscription stays active
                // for later events.
                reportError(current, ChannelError(channel_error_codes::kMalformedMessage,
                                                  QString::fromUtf8(error.what())));
                return;
            }
            switch (envelope.kind) {
            case StandardMethodCodec::Envelope::Kind::success:
                if (current->callbacks.onEvent) {
                    current->callbacks.onEvent(envelope.value);
                }
                return;
            case StandardMethodCodec::Envelope::Kind::error:
                reportError(current, *envelope.error);
                return;
            case StandardMethodCodec::Envelope::Kind::endOfStream:
                // Stopping before onDone lets that callback listen again without its new message
                // handler being removed afterwards. No cancel is sent, as the sender has already
                // finished.
                current->stop(false, true);
                if (current->callbacks.onDone) {
                    current->callbacks.onDone();
                }
                return;
            }
        });

    messenger->send(
        m_name, listenCall, [weak, reportError, name = m_name](std::optional<QByteArray> reply) {
            const auto current = weak.lock();
            if (!current || !current->active) {
                return;
            }
            try {
                // A successful reply carries nothing of use here; only the exceptions matter. A
                // failed listen leaves the subscription active, so ending it later still sends a
                // cancel.
                StandardMethodCodec::decodeReply(reply, name, kListen);
            } catch (const ChannelError& error) {
                reportError(current, error);
            } catch (const MissingPluginError& error) {
                reportError(current, ChannelError(channel_error_codes::kNotImplemented,
                                                  QString::fromUtf8(error.what())));
            } catch (const FormatError& error) {
                reportError(current, ChannelError(channel_error_codes::kMalformedMessage,
                                                  QString::fromUtf8(error.what())));
            }
        });
    return std::unique_ptr<EventSubscription>(new EventSubscription(state));
}

} // namespace toolkit
