/*
 * Ends a live session and clears up after a failed start; both paths finish by saving the
 * session's history. A normal end stops capture, then the stream, then saves; cleanup disconnects
 * the socket before it stops capture. Running work sits in m_sessionEnding, m_startCleanup or
 * m_historySave, so a second request joins it instead of starting another. The outcome, tail flag
 * and end time gathered on the way are what persistSessionHistory writes to the journal.
 */
#include "app/workspace/HomeScreenState.h"

#include "app/core/CaptionSessionJournal.h"
#include "app/providers/AudioCaptureProviders.h"
#include "app/providers/AuthProviders.h"
#include "app/services/AudioService.h"
#include "app/services/WebSocketService.h"
#include "app/workspace/StartInto.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/state/ProviderContainer.h"

namespace {

// An empty slot and a finished future both count as not running, so either lets new work start.
bool stopRunning(const toolkit::SharedFuture<void>& future) {
    return future.isValid() && !future.isFinished();
}

} // namespace

toolkit::SharedFuture<void> HomeScreenState::endRealtimeSession(bool withdrawn) {
    if (stopRunning(m_sessionEnding)) {
        return m_sessionEnding;
    }
    auto running = workspace::startInto<void>(
        m_sessionEnding, [this, withdrawn] { return finishRealtimeSession(withdrawn); });
    (void)toolkit::SharedFuture<void>::fromTask(syncUpdateActivity());
    // The first caller gets a future that finishes after the slot is cleared, while a joining
    // caller gets the slot's own future.
    return toolkit::SharedFuture<void>::fromTask(completeEnding(running));
}

QCoro::Task<void> HomeScreenState::completeEnding(toolkit::SharedFuture<void> running) {
    // Holds the object alive across the waits, since the lambdas that start this work capture only
    // a bare this.
    auto self = shared_from_this();
    // The failure is kept back so that the slot is cleared and the activity reported before the
    // caller sees it.
    std::exception_ptr failure;
    try {
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a finished end leaves the slot; a newer one keeps it.
    if (!stopRunning(m_sessionEnding)) {
        m_sessionEnding = toolkit::SharedFuture<void>();
    }
    (void)toolkit::SharedFuture<void>::fromTask(syncUpdateActivity());
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> HomeScreenState::finishRealtimeSession(bool withdrawn) {
    auto self = shared_from_this();
    if (withdrawn) {
        ownedSocket->withdrawRealtimeConsent();
        m_outcome = m_shutdownOutcome.value_or(QStringLiteral("consent_withdrawn"));
        m_tailComplete = false;
    }
    co_await ownedAudio->stopRecording();
    // A capture stop still pending fails a normal end here, before the end time is set or history
    // is saved. After a withdrawal the end goes on regardless.
    if (m_mounted && !withdrawn && m_container->read(audioCaptureStopPendingProvider)) {
        throw m_container->read(audioCaptureFailureProvider)
            .value_or(TranscriptionStartFailure(TranscriptionStartStage::capture,
                                                QStringLiteral("STOP_PENDING")));
    }
    // The first recorded end time stands, so a later pass through here or through
    // cleanupStartResources does not move it.
    if (!m_sessionEndedAt) {
        m_sessionEndedAt = ownedClock();
    }
    stopStatusTimer();
    if (withdrawn) {
        // Set again because other code may have run during the wait for capture. An outcome
        // already in m_shutdownOutcome wins over consent_withdrawn.
        m_outcome = m_shutdownOutcome.value_or(QStringLiteral("consent_withdrawn"));
        m_tailComplete = false;
        if (m_mounted) {
            m_realtimeActive = false;
            notify();
        }
    } else {
        co_await stopStreaming();
    }
    stopStatusTimer();
    co_await saveSessionHistory();
}

QCoro::Task<void> HomeScreenState::stopStreaming() {
    const RealtimeStopResult result = co_await ownedSocket->stopTask();
    // Checked after the wait, so a shutdown outcome that arrived while the task was stopping is
    // not overwritten by the socket's result.
    if (!m_shutdownOutcome) {
        m_outcome = result.outcome;
        m_tailComplete = result.tailComplete;
    }
    if (m_mounted) {
        // Queued updates are applied while the session still counts as active, and before
        // finishRealtimeSession saves the history.
        processPendingUpdates();
        m_realtimeActive = false;
        notify();
    }
}

QCoro::Task<void> HomeScreenState::stopAudioRecording() {
    co_await endRealtimeSession();
}

toolkit::SharedFuture<void> HomeScreenState::handleStartFailure(TranscriptionStartFailure failure) {
    stopStatusTimer();
    if (m_mounted) {
        // The first failure stays on show; later ones still lead to cleanup but do not replace it.
        if (!m_startFailure) {
            m_startFailure = failure;
        }
        m_busy = true;
        m_realtimeActive = false;
        notify();
    }
    if (stopRunning(m_startCleanup)) {
        return m_startCleanup;
    }
    auto running =
        workspace::startInto<void>(m_startCleanup, [this] { return cleanupStartResources(); });
    (void)toolkit::SharedFuture<void>::fromTask(syncUpdateActivity());
    return toolkit::SharedFuture<void>::fromTask(completeCleanup(running));
}

QCoro::Task<void> HomeScreenState::completeCleanup(toolkit::SharedFuture<void> running) {
    auto self = shared_from_this();
    co_await running; // never fails
    if (!stopRunning(m_startCleanup)) {
        m_startCleanup = toolkit::SharedFuture<void>();
    }
    (void)toolkit::SharedFuture<void>::fromTask(syncUpdateActivity());
    if (m_mounted) {
        // Busy was set by handleStartFailure. It stays on if a start is still in progress.
        m_busy = m_starting;
        notify();
    }
}

// Each step has its own try block, so a socket that fails to disconnect does not keep capture from
// being stopped or history from being saved.
QCoro::Task<void> HomeScreenState::cleanupStartResources() {
    auto self = shared_from_this();
    try {
        ownedSocket->disconnect();
        co_await ownedSocket->disconnectAndWait();
    } catch (...) {
    }
    try {
        // The time limit keeps a capture stop that hangs from holding back the history save below.
        co_await toolkit::withTimeout(ownedAudio->stopRecording(),
                                      m_deps.cleanupCaptureStopTimeout);
    } catch (...) {
    }
    if (!m_sessionEndedAt) {
        m_sessionEndedAt = ownedClock();
    }
    if (!m_shutdownOutcome) {
        m_outcome = QStringLiteral("disconnected");
    }
    m_tailComplete = false;
    co_await saveSessionHistory();
}

QCoro::Task<void> HomeScreenState::withdrawRealtimeProcessing(QString outcome) {
    auto self = shared_from_this();
    ownedSocket->withdrawRealtimeConsent();
    // With no journal, or a frozen one, there is no outcome left to record, so stopping capture is
    // enough.
    if (!m_journal || m_journal->reducer().frozen()) {
        co_await ownedAudio->stopRecording();
        co_return;
    }
    // Set before the end is requested: if an end is already running, the call below only joins it,
    // and stopStreaming then finds this outcome and leaves it alone.
    m_shutdownOutcome = outcome;
    m_outcome = outcome;
    m_tailComplete = false;
    std::exception_ptr failure;
    try {
        co_await endRealtimeSession(true);
    } catch (...) {
        failure = std::current_exception();
    }
    // Handled outside the catch block because C++ does not allow co_await inside a handler.
    if (failure) {
        co_await handleStartFailure(
            TranscriptionStartFailure::fromError(failure, TranscriptionStartStage::capture));
    }
}

toolkit::SharedFuture<bool> HomeScreenState::saveSessionHistory() {
    if (m_historySaveRunning) {
        return m_historySave;
    }
    m_historySaveRunning = true;
    m_historyPersisted = false;
    notify();
    (void)toolkit::SharedFuture<void>::fromTask(syncUpdateActivity(false));
    return workspace::startInto<bool>(m_historySave, [this] { return runHistorySave(); });
}

QCoro::Task<bool> HomeScreenState::runHistorySave() {
    auto self = shared_from_this();
    bool ok = false;
    try {
        ok = co_await persistSessionHistory();
    } catch (...) {
        ok = historySaveFailure();
    }
    // The result and the flag are settled before notify and the last report, so listeners see a
    // finished save.
    m_historyPersisted = ok;
    m_historySaveRunning = false;
    notify();
    co_await syncUpdateActivity(ok);
    co_return ok;
}

QCoro::Task<bool> HomeScreenState::persistSessionHistory() {
    // m_sessionStartedAt marks a session not yet saved. It is reset only after success, so a
    // failed save can be retried, and a repeated call after a good one returns true at once.
    if (!m_journal || !m_sessionStartedAt) {
        co_return true;
    }
    // The waits below stay with this journal even if m_journal is replaced meanwhile.
    auto journal = m_journal;
    try {
        // A journal is saved only for the user it belongs to; if someone else is signed in, the
        // save fails and the session stays unsaved.
        if (m_mounted && signedInUserId() != journal->userId()) {
            co_return historySaveFailure();
        }
        co_await journal->finish(m_sessionEndedAt.value_or(ownedClock()), m_outcome,
                                 m_tailComplete);
        if (m_mounted && m_deps.reloadHistory) {
            co_await m_deps.reloadHistory();
        }
    } catch (...) {
        co_return historySaveFailure();
    }
    m_sessionStartedAt.reset();
    if (m_mounted) {
        m_historySaveFailed = false;
        // Clears only a failure of the history stage; one from capture or another stage stays
        // visible.
        if (m_startFailure && m_startFailure->stage() == TranscriptionStartStage::history) {
            m_startFailure.reset();
        }
        notify();
    }
    co_return true;
}

// Replaces any earlier start failure while mounted, and returns false so that callers can pass it
// on as the save's result.
bool HomeScreenState::historySaveFailure() {
    m_historySaveFailed = true;
    if (m_mounted) {
        m_startFailure = TranscriptionStartFailure(TranscriptionStartStage::history,
                                                   QStringLiteral("HISTORY_SAVE_FAILED"));
        notify();
    }
    return false;
}

QCoro::Task<void> HomeScreenState::retrySaveHistory() {
    if (m_busy) {
        co_return;
    }
    auto self = shared_from_this();
    m_busy = true;
    notify();
    co_await saveSessionHistory();
    if (m_mounted) {
        // If cleanup is still running, busy stays on and completeCleanup settles it later.
        m_busy = stopRunning(m_startCleanup);
        notify();
    }
}
