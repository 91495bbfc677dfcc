/*
 * Sends each call to the host updater through one shared path, invoke(), which refuses to start
 * after dispose(), waits no longer than the time-out and turns channel errors into codes. The
 * public calls build their arguments, await invoke() and check the reply's shape before converting
 * it. Activity reports first queue in m_reportChain, and m_checkInFlight holds update checks to
 * one at a time. In the other direction, listenStatuses() installs a handler that turns host calls
 * into signals. The object may be destroyed during a wait, so invoke() tests a token of m_guard on
 * resuming, before it reads a member.
 */
#include "app/services/NativeDesktopUpdateService.h"

#include "app/models/NativeDesktopUpdateFailure.h"
#include "app/models/NativeUpdateCodes.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/core/Errors.h"

#include <QCborMap>

namespace {

const QString kUpdateCallCancelled = QStringLiteral("CANCELLED");
const QString kInvalidResponse = QStringLiteral("INVALID_NATIVE_RESPONSE");

QCborValue activityArguments(const UpdateActivitySnapshot& snapshot) {
    QCborMap map;
    map.insert(QStringLiteral("recording"), snapshot.recording());
    map.insert(QStringLiteral("realtimeSessionActive"), snapshot.realtimeSessionActive());
    map.insert(QStringLiteral("nativeStartPending"), snapshot.nativeStartPending());
    map.insert(QStringLiteral("nativeStopPending"), snapshot.nativeStopPending());
    map.insert(QStringLiteral("historySavePending"), snapshot.historySavePending());
    return map;
}

QCborValue updateFlagArgument(const QString& key) {
    QCborMap map;
    map.insert(key, true);
    return map;
}

// The host's refusals in the client's codes; anything else (the codec's errors) unchanged.
[[noreturn]] void rethrowAsUpdateFailure(std::exception_ptr failure) {
    // Rethrown only to be sorted by type: an error that matches neither handler leaves the
    // function as it came. A channel error keeps its code if isKnownFailure() accepts it; any
    // other code becomes NATIVE_OPERATION_FAILED.
    try {
        std::rethrow_exception(failure);
    } catch (const toolkit::MissingPluginError&) {
        throw NativeDesktopUpdateFailure(QStringLiteral("ENGINE_NOT_LINKED"));
    } catch (const toolkit::ChannelError& error) {
        throw NativeDesktopUpdateFailure(native_update_codes::isKnownFailure(error.code())
                                             ? error.code()
                                             : QStringLiteral("NATIVE_OPERATION_FAILED"));
    }
}

} // namespace

NativeDesktopUpdateService::NativeDesktopUpdateService(toolkit::BinaryMessenger& messenger,
                                                       std::chrono::milliseconds callTimeout)
    : m_channel(messenger, kChannelName)
    , m_diagnosticsChannel(messenger, kDiagnosticsChannelName)
    , m_callTimeout(callTimeout) {}

NativeDesktopUpdateService::~NativeDesktopUpdateService() {
    // Expired first, so a call still waiting finds its token false when it resumes and does not
    // read the members. The handler is then removed because it holds a bare `this`.
    m_guard.expire();
    if (m_listening) {
        m_channel.setMethodCallHandler({});
    }
}

QCoro::Task<QCborValue> NativeDesktopUpdateService::invoke(const toolkit::MethodChannel& channel,
                                                           const QString& method,
                                                           QCborValue arguments) {
    if (m_disposed) {
        throw NativeDesktopUpdateFailure(kUpdateCallCancelled);
    }
    const auto alive = m_guard.token();
    auto reply = toolkit::SharedFuture<QCborValue>::fromTask(
        channel.invokeMethod(method, std::move(arguments)));
    QCborValue value;
    std::exception_ptr failure;
    try {
        value = co_await toolkit::withTimeout(reply, m_callTimeout);
    } catch (const toolkit::TimeoutError&) {
        // The host's work goes on; only this wait ends, and a late reply is ignored.
        throw NativeDesktopUpdateFailure(QStringLiteral("TIMEOUT"));
    } catch (...) {
        // Kept rather than translated here, so that the check below comes first: a host error that
        // arrives after dispose() is reported as CANCELLED, not under its own code.
        failure = std::current_exception();
    }
    // The token is tested before m_disposed, which is a member and can be read only while the
    // object exists.
    if (!alive || m_disposed) {
        throw NativeDesktopUpdateFailure(kUpdateCallCancelled);
    }
    if (failure) {
        rethrowAsUpdateFailure(failure);
    }
    co_return value;
}

QCoro::Task<NativeDesktopUpdateCapabilities> NativeDesktopUpdateService::getCapabilities() {
    const QCborValue reply = co_await invoke(m_channel, QStringLiteral("getCapabilities"));
    if (!reply.isMap()) {
        throw NativeDesktopUpdateFailure(kInvalidResponse);
    }
    co_return NativeDesktopUpdateCapabilities::fromMap(reply.toMap());
}

toolkit::SharedFuture<qint64>
NativeDesktopUpdateService::reportActivity(UpdateActivitySnapshot snapshot) {
    const auto alive = m_guard.token();
    // The snapshot is copied into the step, so a queued report sends the state at the time of the
    // call, not at its turn. If the object is disposed but still exists, the step goes on to
    // invoke(), which cancels it.
    return m_reportChain.enqueue<qint64>([this, alive, snapshot]() -> QCoro::Task<qint64> {
        // The chain outlives this object: a step whose turn comes afterwards is cancelled.
        if (!alive) {
            return toolkit::SharedFuture<qint64>::failed(
                       std::make_exception_ptr(NativeDesktopUpdateFailure(kUpdateCallCancelled)))
                .toTask();
        }
        return sendReport(snapshot);
    });
}

QCoro::Task<qint64> NativeDesktopUpdateService::sendReport(UpdateActivitySnapshot snapshot) {
    const QCborValue reply =
        co_await invoke(m_channel, QStringLiteral("reportActivity"), activityArguments(snapshot));
    // toMap() gives an empty map for a reply that is not one, and the lookup then gives an
    // undefined value, so the check can follow the read. A revision of 7 is returned; a missing
    // key, -1 or the double 7.0 fails.
    const QCborValue revision = reply.toMap().value(QStringLiteral("revision"));
    if (!reply.isMap() || !revision.isInteger() || revision.toInteger() < 0) {
        throw NativeDesktopUpdateFailure(kInvalidResponse);
    }
    co_return revision.toInteger();
}

QCoro::Task<bool> NativeDesktopUpdateService::historySaved(qint64 revision) {
    if (revision < 0) {
        throw NativeDesktopUpdateFailure(QStringLiteral("INVALID_REVISION"));
    }
    QCborMap arguments;
    arguments.insert(QStringLiteral("revision"), revision);
    const QCborValue reply = co_await invoke(m_channel, QStringLiteral("historySaved"), arguments);
    if (!reply.isBool()) {
        throw NativeDesktopUpdateFailure(kInvalidResponse);
    }
    co_return reply.toBool();
}

QCoro::Task<void> NativeDesktopUpdateService::checkMacUpdate() {
    if (m_checkInFlight) {
        throw NativeDesktopUpdateFailure(QStringLiteral("OPERATION_PENDING"));
    }
    const auto alive = m_guard.token();
    // Set only after the test above has passed, so a refused second call leaves the first one's
    // flag alone. It covers two host calls, each with its own time-out: at the default of 10 s, a
    // check can hold it for about 20 s.
    m_checkInFlight = true;
    std::exception_ptr failure;
    try {
        const NativeDesktopUpdateCapabilities capabilities = co_await getCapabilities();
        if (capabilities.engine != QLatin1String("feedUpdater") || !capabilities.configured ||
            !capabilities.nativeSafetyWired) {
            // Thrown inside the try so that this path clears the flag too.
            throw NativeDesktopUpdateFailure(
                capabilities.status.failure.value_or(QStringLiteral("ENGINE_NOT_READY")));
        }
        co_await invoke(m_channel, QStringLiteral("check"),
                        updateFlagArgument(QStringLiteral("userInitiated")));
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared after success and failure alike, or later checks would keep failing with
    // OPERATION_PENDING.
    if (alive) {
        m_checkInFlight = false;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> NativeDesktopUpdateService::resumeMacInstall() {
    co_await invoke(m_channel, QStringLiteral("resumeInstall"),
                    updateFlagArgument(QStringLiteral("userConfirmed")));
}

QCoro::Task<void> NativeDesktopUpdateService::checkWindowsUpdate() {
    throw NativeDesktopUpdateFailure(QStringLiteral("INVALID_CHANNEL"));
    // Never reached, but it makes the function a coroutine: the error is stored in the task and
    // surfaces when the task is awaited, not at the call.
    co_return;
}

void NativeDesktopUpdateService::listenStatuses() {
    if (m_disposed) {
        throw NativeDesktopUpdateFailure(kUpdateCallCancelled);
    }
    if (m_listening) {
        return;
    }
    m_listening = true;
    m_channel.setMethodCallHandler(
        [this](toolkit::MethodCall call) { return handleHostCall(std::move(call)); });
}

QCoro::Task<QCborValue> NativeDesktopUpdateService::handleHostCall(toolkit::MethodCall call) {
    if (m_disposed || call.method != QLatin1String("updateStatus")) {
        co_return QCborValue(nullptr);
    }
    std::optional<NativeDesktopUpdateStatus> status;
    try {
        if (!call.arguments.isMap()) {
            throw NativeDesktopUpdateFailure(kInvalidResponse);
        }
        status = NativeDesktopUpdateStatus::fromMap(call.arguments.toMap());
    } catch (const NativeDesktopUpdateFailure& failure) {
        Q_EMIT statusFailed(failure.code());
        co_return QCborValue(nullptr);
    }
    // Emitted outside the try, so a NativeDesktopUpdateFailure thrown by a connected slot is not
    // taken for a malformed status.
    Q_EMIT statusReceived(*status);
    co_return QCborValue(nullptr);
}

void NativeDesktopUpdateService::dispose() {
    if (m_disposed) {
        return;
    }
    // Set before the signal, so slots of statusesClosed already see isDisposed() as true. Calls
    // still waiting are not aborted; they find the flag when they resume.
    m_disposed = true;
    if (m_listening) {
        m_channel.setMethodCallHandler({});
        Q_EMIT statusesClosed();
    }
}
