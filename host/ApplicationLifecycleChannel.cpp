/*
 * Carries quit messages both ways between the host and the library. An incoming requestQuit is
 * answered and queues the termination callback; prepareToQuit sends the question out and races the
 * reply against a timer. Both outcomes share one finished flag and one completion, and the first
 * to set the flag decides.
 */
#include "host/ApplicationLifecycleChannel.h"

#include "host/HostLog.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/core/Errors.h"

#include <QPointer>
#include <QTimer>

#include <memory>

namespace host {

ApplicationLifecycleChannel::ApplicationLifecycleChannel(toolkit::BinaryMessenger& messenger,
                                                         std::function<void()> requestTermination,
                                                         std::chrono::milliseconds prepareTimeout,
                                                         QObject* parent)
    : QObject(parent)
    , m_channel(messenger, kChannelName)
    , m_requestTermination(std::move(requestTermination))
    , m_prepareTimeout(prepareTimeout) {
    m_channel.setMethodCallHandler([this](toolkit::MethodCall call) -> QCoro::Task<QCborValue> {
        if (call.method != QLatin1String("requestQuit")) {
            throw toolkit::MissingPluginError(call.method);
        }
        qCInfo(log::applicationLifecycle) << "ApplicationLifecycleChannel: Quit requested";
        // Answered first; the termination request follows on a later turn of the loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Qt drops this queued call if the channel object is destroyed first. With an
                // empty callback the request is answered and nothing follows.
                if (m_requestTermination) {
                    m_requestTermination();
                }
            },
            Qt::QueuedConnection);
        co_return QCborValue(nullptr);
    });
}

ApplicationLifecycleChannel::~ApplicationLifecycleChannel() = default;

void ApplicationLifecycleChannel::prepareToQuit(std::function<void(bool)> completion) {
    qCInfo(log::applicationLifecycle) << "ApplicationLifecycleChannel: Asking to prepare to quit";
    // Set before the completion is called, so the outcome that comes second finds it set and
    // returns.
    auto finished = std::make_shared<bool>(false);
    auto done = std::make_shared<std::function<void(bool)>>(std::move(completion));

    auto* timeout = new QTimer(this);
    timeout->setSingleShot(true);
    // A coarse timer may be off by 5 percent, which is 750 ms for a 15 s limit.
    timeout->setTimerType(Qt::PreciseTimer);
    connect(timeout, &QTimer::timeout, this, [finished, done, timeout] {
        timeout->deleteLater();
        if (*finished) {
            return;
        }
        *finished = true;
        qCInfo(log::applicationLifecycle)
            << "ApplicationLifecycleChannel: No answer to prepareToQuit in time";
        (*done)(false);
    });
    // Started before the question is sent, so the sending counts towards the limit.
    timeout->start(m_prepareTimeout);

    auto reply = toolkit::SharedFuture<QCborValue>::fromTask(
        m_channel.invokeMethod(QStringLiteral("prepareToQuit"), QCborValue(nullptr)));
    // The timer deletes itself after firing; a late reply then finds null here, not a dangling
    // pointer.
    QPointer<QTimer> timer = timeout;
    reply.then(this, [reply, finished, done, timer] {
        if (*finished) {
            return;
        }
        *finished = true;
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
        bool agreed = false;
        try {
            // result() throws when the call failed, which leaves `agreed` false. Null, a number or
            // the text "true" is no agreement either.
            const QCborValue value = reply.result();
            agreed = value.isBool() && value.toBool();
        } catch (const std::exception&) {
            // An error or not-implemented reply is a refusal.
        }
        qCInfo(log::applicationLifecycle).noquote()
            << QStringLiteral("ApplicationLifecycleChannel: The library %1 to quit")
                   .arg(agreed ? QStringLiteral("agreed") : QStringLiteral("declined"));
        (*done)(agreed);
    });
}

} // namespace host
