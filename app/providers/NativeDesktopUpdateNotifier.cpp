/*
 * Merges the session owners' activity into one report for the host updater and turns the service's
 * answers into a single published state. An owner's change runs through publishCombined(), which
 * reports, seeks the history acknowledgement when idle, stores the result and then reads the
 * capabilities again. A status from the service replaces the stage and starts the same read. After
 * an await the notifier may be gone, disposed or overtaken by a newer call, so the coroutines test
 * the lifetime guard before they touch a member.
 */
#include "app/providers/NativeDesktopUpdateNotifier.h"

#include "app/models/NativeDesktopUpdateFailure.h"
#include "app/models/NativeUpdateCodes.h"
#include "app/services/NativeDesktopUpdateService.h"

namespace {

// Rethrowing recovers the type behind the pointer, which must not be null; an exception of another
// type becomes INTERNAL_ERROR.
QString updateFailureCode(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const NativeDesktopUpdateFailure& failure) {
        return failure.code();
    } catch (...) {
        return QStringLiteral("INTERNAL_ERROR");
    }
}

std::exception_ptr updateFailureOf(const QString& code) {
    return std::make_exception_ptr(NativeDesktopUpdateFailure(code));
}

} // namespace

NativeDesktopUpdateNotifier::NativeDesktopUpdateNotifier(
    std::shared_ptr<NativeDesktopUpdateService> service)
    : StateNotifier(NativeDesktopUpdateState{})
    , m_service(std::move(service))
    , m_statusSubscription(std::make_unique<QObject>()) {
    // The subscription object is the context of both connections, so resetting it disconnects the
    // lambdas that hold a bare this.
    QObject::connect(m_service.get(), &NativeDesktopUpdateService::statusReceived,
                     m_statusSubscription.get(),
                     [this](const NativeDesktopUpdateStatus& status) { onStatus(status); });
    QObject::connect(m_service.get(), &NativeDesktopUpdateService::statusFailed,
                     m_statusSubscription.get(),
                     [this](const QString& code) { fail(updateFailureOf(code)); });
    // Called after both connections exist, so that a status emitted at once is not lost.
    m_service->listenStatuses();
}

NativeDesktopUpdateNotifier::~NativeDesktopUpdateNotifier() {
    // Suspended coroutines hold tokens of this guard and learn from them that the members are
    // gone.
    m_guard.expire();
}

void NativeDesktopUpdateNotifier::dispose() {
    m_statusSubscription.reset();
    m_disposed = true;
}

int NativeDesktopUpdateNotifier::openSessionOwner() {
    // The counter never goes back, so a retired owner's id is not handed out again.
    const int id = ++m_nextOwnerId;
    m_owners.emplace(id, SessionOwner{});
    if (!m_activeOwner) {
        m_activeOwner = id;
    }
    // A publication under way no longer speaks for every owner.
    m_activityGeneration.next();
    return id;
}

bool NativeDesktopUpdateNotifier::canUseSessionResources(int owner) const {
    return m_owners.contains(owner) && m_activeOwner == owner;
}

UpdateActivitySnapshot NativeDesktopUpdateNotifier::combinedActivity() const {
    bool recording = false;
    bool realtime = false;
    bool starting = false;
    bool stopping = false;
    bool savePending = false;
    // One busy owner is enough to set a flag: with owner 1 recording and owner 2 quiet, recording
    // is true. An owner whose history is not persisted counts as a pending save whatever its
    // snapshot says. Without owners all the flags stay false.
    for (const auto& [id, owner] : m_owners) {
        recording = recording || owner.snapshot.recording();
        realtime = realtime || owner.snapshot.realtimeSessionActive();
        starting = starting || owner.snapshot.nativeStartPending();
        stopping = stopping || owner.snapshot.nativeStopPending();
        savePending = savePending || !owner.historyPersisted || owner.snapshot.historySavePending();
    }
    return UpdateActivitySnapshot(recording, realtime, starting, stopping, savePending);
}

QCoro::Task<void> NativeDesktopUpdateNotifier::publishActivity(int owner,
                                                               UpdateActivitySnapshot snapshot,
                                                               bool historyPersisted) {
    const auto found = m_owners.find(owner);
    if (!alive() || found == m_owners.end()) {
        co_return;
    }
    found->second = SessionOwner{snapshot, historyPersisted};
    co_await publishCombined();
}

QCoro::Task<void> NativeDesktopUpdateNotifier::publishCombined() {
    // Token, generation, snapshot and service are taken into locals before the first suspension;
    // after it, only locals may be used until the guard has been tested.
    const auto guard = m_guard.token();
    const auto generation = m_activityGeneration.next();
    const UpdateActivitySnapshot combined = combinedActivity();
    const auto service = m_service;
    std::exception_ptr failure;
    bool stored = false;
    try {
        const qint64 revision = co_await service->reportActivity(combined);
        // The guard comes first because the other two tests read members. A newer publication or a
        // newly opened owner makes this one stale, and its answer is dropped.
        if (guard && alive() && m_activityGeneration.isCurrent(generation)) {
            bool acknowledged = false;
            if (combined.isIdle()) {
                // The acknowledgement is tied to the revision the report just returned.
                acknowledged = co_await service->historySaved(revision);
            }
            // Tested again because the second await may have let the same things happen.
            if (guard && alive() && m_activityGeneration.isCurrent(generation)) {
                NativeDesktopUpdateState next = state();
                // Idle but refused gives INVALID_REVISION; while something is recording, the
                // missing acknowledgement is expected and no failure is set.
                next.failure = combined.isIdle() && !acknowledged
                                   ? std::optional<QString>(QStringLiteral("INVALID_REVISION"))
                                   : std::nullopt;
                next.historySaveAcknowledged = acknowledged;
                next.activity = combined;
                setState(std::move(next));
                stored = true;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A superseded report leaves the state alone, yet its caller still receives the exception
        // below.
        if (guard && m_activityGeneration.isCurrent(generation)) {
            fail(failure, combined);
        }
        std::rethrow_exception(failure);
    }
    if (stored) {
        co_await refreshCapabilities();
    }
}

QCoro::Task<void> NativeDesktopUpdateNotifier::retireSessionOwner(int owner) {
    const auto found = m_owners.find(owner);
    if (!alive() || found == m_owners.end() || !found->second.historyPersisted ||
        !found->second.snapshot.isIdle()) {
        co_return;
    }
    m_owners.erase(found);
    // The lowest remaining id, the owner opened earliest, takes over: with 1, 2 and 3 open,
    // retiring an active 1 makes 2 active. Retiring an inactive owner changes nothing here.
    if (m_activeOwner == owner) {
        m_activeOwner =
            m_owners.empty() ? std::nullopt : std::optional<int>(m_owners.begin()->first);
    }
    co_await publishCombined();
}

QCoro::Task<bool> NativeDesktopUpdateNotifier::refreshCapabilities() {
    const auto guard = m_guard.token();
    const auto generation = m_capabilityGeneration.next();
    const auto service = m_service;
    std::optional<NativeDesktopUpdateCapabilities> capabilities;
    std::exception_ptr failure;
    try {
        capabilities = co_await service->getCapabilities();
    } catch (...) {
        failure = std::current_exception();
    }
    // A superseded read answers false even if the host allowed capture, because its answer may be
    // out of date.
    if (!guard || !alive() || !m_capabilityGeneration.isCurrent(generation)) {
        co_return false;
    }
    if (failure) {
        fail(failure);
        co_return false;
    }
    NativeDesktopUpdateState next = state();
    next.capabilities = capabilities;
    // The map's failure is only the runtime checks'; the stage's own failure and the
    // download's percent came with the status that entered the stage, and stay with it.
    NativeDesktopUpdateStatus status = capabilities->status;
    // If the state holds this stage at 40 percent and the map brings no progress, 40 is kept. A
    // different stage takes the map's status unchanged, so old details do not leak into it.
    if (next.status && next.status->stage == status.stage) {
        if (!status.failure) {
            status.failure = next.status->failure;
        }
        if (!status.progress) {
            status.progress = next.status->progress;
        }
    }
    next.status = status;
    next.failure = status.failure;
    setState(std::move(next));
    co_return capabilities->captureStartAllowed;
}

void NativeDesktopUpdateNotifier::fail(std::exception_ptr error,
                                       std::optional<UpdateActivitySnapshot> activity) {
    if (!alive()) {
        return;
    }
    // A capability read under way would bring back what this failure just withdrew.
    m_capabilityGeneration.next();
    NativeDesktopUpdateState next = state();
    next.capabilities.reset();
    next.failure = updateFailureCode(error);
    // Makes resumeMacInstall() refuse until a later idle publication is acknowledged.
    next.historySaveAcknowledged = false;
    // publishCombined() passes the snapshot it tried to report; the other callers omit it and keep
    // the last one.
    next.activity = activity.value_or(state().activity);
    setState(std::move(next));
}

void NativeDesktopUpdateNotifier::onStatus(const NativeDesktopUpdateStatus& status) {
    // A read begun before this status would otherwise overwrite it with an older stage.
    m_capabilityGeneration.next();
    if (!alive()) {
        return;
    }
    NativeDesktopUpdateState next = state();
    next.status = status;
    next.capabilities.reset();
    next.failure.reset();
    // Clears only the published flag; m_actionRunning stays set, so run() still turns away a
    // second action until the first one ends.
    next.busy = false;
    setState(std::move(next));
    // Nobody waits for the result; the read stores its own outcome in the state and turns a
    // service failure into a state change.
    toolkit::SharedFuture<bool>::fromTask(refreshCapabilities());
}

QCoro::Task<bool> NativeDesktopUpdateNotifier::confirmEmptyApplication() {
    if (!m_owners.empty() || !alive()) {
        co_return false;
    }
    const auto guard = m_guard.token();
    // Shares the counter with publications, so an owner opened during the report makes this check
    // stale.
    const auto generation = m_activityGeneration.next();
    const auto service = m_service;
    try {
        const qint64 revision = co_await service->reportActivity(UpdateActivitySnapshot());
        if (!guard || !alive() || !m_activityGeneration.isCurrent(generation) ||
            !m_owners.empty()) {
            co_return false;
        }
        const bool acknowledged = co_await service->historySaved(revision);
        co_return acknowledged;
    } catch (...) {
        co_return false;
    }
}

// Runs one action at a time. A call made during another, or after disposal, gets an outcome with
// neither success nor failure, so callers must not take a missing failure for success.
QCoro::Task<NativeDesktopUpdateNotifier::RunOutcome>
NativeDesktopUpdateNotifier::run(const Action& action) {
    if (m_actionRunning || !alive()) {
        co_return RunOutcome{};
    }
    const auto guard = m_guard.token();
    m_actionRunning = true;
    NativeDesktopUpdateState running = state();
    running.failure.reset();
    running.busy = true;
    setState(std::move(running));
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // The notifier is destroyed; only the frame's own locals may be used to answer.
    if (!guard) {
        co_return RunOutcome{false, failure};
    }
    if (failure) {
        fail(failure);
    }
    m_actionRunning = false;
    if (!alive()) {
        co_return RunOutcome{false, failure};
    }
    // Read after fail(), so the failure code it stored survives the clearing of busy.
    NativeDesktopUpdateState done = state();
    done.busy = false;
    setState(std::move(done));
    co_return RunOutcome{!failure, failure};
}

QCoro::Task<MacUpdateActionResult> NativeDesktopUpdateNotifier::checkMacUpdate() {
    // This reference into the state is used only before the first await.
    const NativeDesktopUpdateState& current = state();
    if (m_actionRunning || (current.capabilities && current.capabilities->installPending) ||
        (current.status && native_update_codes::isUpdateUnderWay(current.status->stage))) {
        co_return MacUpdateActionResult::busy;
    }
    const auto service = m_service;
    // The lambda holds the service itself, which therefore outlives a notifier destroyed during
    // the call.
    const Action check = [service] { return service->checkMacUpdate(); };
    const RunOutcome outcome = co_await run(check);
    if (outcome.succeeded) {
        co_return MacUpdateActionResult::started;
    }
    if (outcome.failure) {
        try {
            std::rethrow_exception(outcome.failure);
        } catch (const NativeDesktopUpdateFailure& failure) {
            if (native_update_codes::updateUnavailableCodes().contains(failure.code())) {
                co_return MacUpdateActionResult::unavailable;
            }
        } catch (...) {
        }
    }
    co_return MacUpdateActionResult::failed;
}

QCoro::Task<void> NativeDesktopUpdateNotifier::resumeMacInstall() {
    // The acknowledgement speaks for the last publication, while the owners may have changed
    // since, so their present activity is checked too.
    if (!combinedActivity().isIdle() || !state().historySaveAcknowledged) {
        fail(updateFailureOf(QStringLiteral("TERMINATION_UNCONFIRMED")));
        co_return;
    }
    const auto service = m_service;
    const Action resume = [service] { return service->resumeMacInstall(); };
    co_await run(resume);
}

QCoro::Task<bool> NativeDesktopUpdateNotifier::checkWindowsUpdate() {
    const auto service = m_service;
    const Action check = [service] { return service->checkWindowsUpdate(); };
    const RunOutcome outcome = co_await run(check);
    co_return outcome.succeeded;
}
