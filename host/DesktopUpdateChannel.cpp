/*
 * Translates the library's method calls into calls on the updater and the safety gate, and carries
 * the updater's statuses the other way. handle() picks the method, turns an UpdateFailure into a
 * ChannelError with the same code and answers an unknown name with MissingPluginError. m_alive
 * ties the status callback to this object's lifetime.
 */
#include "host/DesktopUpdateChannel.h"

#include "host/HostLog.h"
#include "host/NativeUpdateSafetyGate.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/core/Errors.h"

namespace {

// A map with text keys only; anything else counts as no arguments.
QCborMap updateArguments(const QCborValue& arguments) {
    if (!arguments.isMap()) {
        return {};
    }
    const QCborMap map = arguments.toMap();
    // One key that is not text discards the whole map: {"userConfirmed": true, 1: true} counts as
    // empty and confirms nothing.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!it.key().isString()) {
            return {};
        }
    }
    return map;
}

// Only a boolean true confirms: the text "true" does not.
bool updateFlag(const QCborMap& arguments, const QString& key) {
    // An absent key gives an undefined value, which is not a boolean and so reads as false.
    const QCborValue value = arguments.value(key);
    return value.isBool() && value.toBool();
}

// Takes the status by value, since the coroutine may still need it after the caller's reference
// has gone. Catching everything keeps a failed send out of a future whose result is not read.
QCoro::Task<void> forwardUpdateStatus(toolkit::MethodChannel& channel, QCborMap status) {
    try {
        co_await channel.invokeMethod(QStringLiteral("updateStatus"), QCborValue(status));
    } catch (...) {
        // A status the library does not take is lost; it reads the stage again on request.
    }
}

} // namespace

namespace host {

DesktopUpdateChannel::DesktopUpdateChannel(toolkit::BinaryMessenger& messenger,
                                           NativeUpdateSafetyGate& gate,
                                           std::unique_ptr<DirectUpdaterController> updater)
    : m_gate(gate)
    , m_updater(std::move(updater))
    , m_channel(messenger, kChannelName) {
    // The callback holds a weak reference and tests it before using `this`, without keeping the
    // object alive.
    std::weak_ptr<int> alive = m_alive;
    m_updater->setOnStatus([this, alive](const QCborMap& status) {
        if (!alive.expired()) {
            sendStatus(status);
        }
    });
    m_channel.setMethodCallHandler(
        [this](toolkit::MethodCall call) { return handle(std::move(call)); });
}

DesktopUpdateChannel::~DesktopUpdateChannel() {
    // Members are destroyed in reverse order, the channel before the updater. Resetting first
    // means a status emitted by the updater on its way down is not sent through a destroyed
    // channel.
    m_alive.reset();
}

QCoro::Task<QCborValue> DesktopUpdateChannel::handle(toolkit::MethodCall call) {
    const QCborMap arguments = updateArguments(call.arguments);
    // Refers into the coroutine's own copy of the call, so it stays valid until the coroutine
    // ends.
    const QString& method = call.method;
    try {
        if (method == QLatin1String("getCapabilities")) {
            co_return QCborValue(m_updater->capabilities());
        }
        if (method == QLatin1String("check")) {
            // The null reply says that the check was started; what it finds arrives later as
            // updateStatus.
            m_updater->checkForUpdates(updateFlag(arguments, QStringLiteral("userInitiated")));
            co_return QCborValue(nullptr);
        }
        if (method == QLatin1String("resumeInstall")) {
            m_updater->resumeInstallation(updateFlag(arguments, QStringLiteral("userConfirmed")));
            co_return QCborValue(nullptr);
        }
    } catch (const UpdateFailure& failure) {
        qCInfo(log::desktopUpdate).noquote()
            << QStringLiteral("DesktopUpdateChannel: %1 refused: %2").arg(method, failure.code());
        throw toolkit::ChannelError(failure.code());
    }
    if (method == QLatin1String("reportActivity")) {
        co_return reportActivity(arguments);
    }
    if (method == QLatin1String("historySaved")) {
        co_return historySaved(arguments);
    }
    throw toolkit::MissingPluginError(method);
}

QCborValue DesktopUpdateChannel::reportActivity(const QCborMap& arguments) {
    // The order must match the fields of Activity, which is filled by position below. All five are
    // booleans, so a swapped pair would still compile.
    const QString keys[] = {QStringLiteral("recording"), QStringLiteral("realtimeSessionActive"),
                            QStringLiteral("nativeStartPending"),
                            QStringLiteral("nativeStopPending"),
                            QStringLiteral("historySavePending")};
    bool flags[5] = {};
    for (int i = 0; i < 5; ++i) {
        const QCborValue value = arguments.value(keys[i]);
        // One absent or non-boolean flag refuses the whole report before the gate is touched, so
        // no partial activity is recorded.
        if (!value.isBool()) {
            throw toolkit::ChannelError(QStringLiteral("INVALID_ACTIVITY"));
        }
        flags[i] = value.toBool();
    }
    const std::int64_t revision = m_gate.recordActivity(
        NativeUpdateSafetyGate::Activity{flags[0], flags[1], flags[2], flags[3], flags[4]});
    QCborMap reply;
    // On 64-bit Linux std::int64_t is long and qint64 is long long; the cast selects one
    // QCborValue constructor where a plain long would be ambiguous.
    reply.insert(QStringLiteral("revision"), static_cast<qint64>(revision));
    return reply;
}

QCborValue DesktopUpdateChannel::historySaved(const QCborMap& arguments) {
    const QCborValue revision = arguments.value(QStringLiteral("revision"));
    if (!revision.isInteger()) {
        throw toolkit::ChannelError(QStringLiteral("INVALID_REVISION"));
    }
    const bool accepted = m_gate.acknowledgeHistorySaved(revision.toInteger());
    qCInfo(log::desktopUpdate).noquote()
        << QStringLiteral("DesktopUpdateChannel: History saved at revision %1 %2")
               .arg(revision.toInteger())
               .arg(accepted ? QStringLiteral("acknowledged") : QStringLiteral("refused"));
    // A refused revision is an ordinary false reply; only a value that is not an integer is an
    // error.
    return accepted;
}

void DesktopUpdateChannel::sendStatus(const QCborMap& status) {
    // Sent without waiting: the library reads the stage again through getCapabilities.
    toolkit::SharedFuture<void>::fromTask(forwardUpdateStatus(m_channel, status));
}

} // namespace host
