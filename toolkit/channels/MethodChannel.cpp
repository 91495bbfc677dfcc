/*
 * Encodes outgoing method calls, sends them and turns each reply into a value or an exception;
 * incoming messages are decoded, run through the handler coroutine and answered with an envelope.
 * Outgoing failures found before sending are delivered through the returned task, like those found
 * in the reply. A channel that installed a handler removes it on destruction, provided its
 * messenger is still there.
 */
#include "toolkit/channels/MethodChannel.h"

#include "toolkit/async/SharedFuture.h"
#include "toolkit/channels/ChannelErrorCodes.h"
#include "toolkit/channels/IncomingCall.h"
#include "toolkit/channels/StandardMethodCodec.h"
#include "toolkit/core/Errors.h"
#include "toolkit/logging/ToolkitLogging.h"

#include <memory>

namespace toolkit {

namespace {

using Reply = std::optional<QByteArray>;

// The co_return is never reached, but it makes this a coroutine: the exception is stored in the
// task and thrown at co_await, not out of invokeMethod().
QCoro::Task<QCborValue> failedCall(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return QCborValue();
}

// Takes everything by value, since the coroutine resumes after the references given to
// invokeMethod() may have gone.
QCoro::Task<QCborValue> awaitReply(SharedFuture<Reply> reply, QString channel, QString method) {
    const Reply bytes = co_await reply;
    co_return StandardMethodCodec::decodeReply(bytes, channel, method);
}

// Runs one call to its reply. Catches everything: nobody awaits this task.
QCoro::Task<> answerCall(std::shared_ptr<const MethodChannel::MethodCallHandler> handler,
                         MethodCall call, BinaryMessenger::BinaryReply reply) {
    Reply answer;
    try {
        // The shared pointer in this coroutine's frame keeps the handler and its captures alive
        // while the call is suspended, even if the channel has replaced or removed it meanwhile.
        const QCborValue result = co_await (*handler)(std::move(call));
        answer = StandardMethodCodec::encodeSuccessEnvelope(result);
    } catch (const ChannelError& error) {
        try {
            answer = StandardMethodCodec::encodeErrorEnvelope(error);
        } catch (const FormatError&) {
            // Details that cannot cross: keep the code and message.
            answer = StandardMethodCodec::encodeErrorEnvelope(error.code(), error.message());
        }
    } catch (const MissingPluginError&) {
        // A reply without bytes is the not-implemented answer; decodeReply() turns it back into
        // MissingPluginError on the calling side.
        answer = std::nullopt;
    } catch (const std::exception& error) {
        answer = StandardMethodCodec::encodeUnexpectedErrorEnvelope(error.what());
    } catch (...) {
        answer = StandardMethodCodec::encodeUnexpectedErrorEnvelope("Unknown failure");
    }
    try {
        reply(std::move(answer));
    } catch (...) {
        qCWarning(lcToolkitChannelMethods) << "Sending a reply failed";
    }
}

} // namespace

MethodChannel::MethodChannel(BinaryMessenger& messenger, QString name)
    : m_messenger(messenger)
    , m_name(std::move(name)) {}

MethodChannel::~MethodChannel() {
    if (auto* messenger = m_messenger.get(); messenger && m_ownsHandler) {
        messenger->setMessageHandler(m_name, {});
    }
}

// Only the duty to remove the handler moves, so the source's destructor leaves it installed. The
// installed callback captures the shared handler and not the channel, so it stays valid after the
// move.
MethodChannel::MethodChannel(MethodChannel&& other) noexcept
    : m_messenger(other.m_messenger)
    , m_name(other.m_name)
    , m_ownsHandler(std::exchange(other.m_ownsHandler, false)) {}

QCoro::Task<QCborValue> MethodChannel::invokeMethod(const QString& method,
                                                    QCborValue arguments) const {
    BinaryMessenger* messenger = m_messenger.get();
    if (!messenger) {
        return failedCall(std::make_exception_ptr(ChannelError(
            channel_error_codes::kChannelClosed, QStringLiteral("The messenger is gone"))));
    }
    QByteArray message;
    try {
        // Encoding comes first, so arguments that cannot cross fail the task with nothing sent.
        message = StandardMethodCodec::encodeMethodCall(MethodCall{method, std::move(arguments)});
    } catch (...) {
        return failedCall(std::current_exception());
    }
    Promise<Reply> promise;
    // Sent before the caller first suspends, so calls leave in the order they were made.
    messenger->send(m_name, message,
                    [promise](Reply reply) mutable { promise.setValue(std::move(reply)); });
    return awaitReply(promise.future(), m_name, method);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    BinaryMessenger* messenger = m_messenger.get();
    if (!messenger) {
        m_ownsHandler = false;
        return;
    }
    if (!handler) {
        messenger->setMessageHandler(m_name, {});
        m_ownsHandler = false;
        return;
    }
    auto shared = std::make_shared<const MethodCallHandler>(std::move(handler));
    messenger->setMessageHandler(
        m_name, [shared](const QByteArray& message, BinaryMessenger::BinaryReply reply) {
            std::optional<MethodCall> call = decodeIncomingCall(message, reply);
            if (!call) {
                return;
            }
            // The returned task is dropped: a QCoro task starts at once and runs on without an
            // awaiter.
            answerCall(shared, std::move(*call), std::move(reply));
        });
    m_ownsHandler = true;
}

} // namespace toolkit
