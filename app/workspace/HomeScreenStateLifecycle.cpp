#include "app/workspace/HomeScreenState.h"

#include "app/core/CaptionSessionJournal.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/NativeDesktopUpdateNotifier.h"
#include "app/services/AudioService.h"
#include "app/services/NativeApplicationLifecycle.h"
#include "app/services/WebSocketService.h"
#include "toolkit/state/ProviderContainer.h"

QCoro::Task<bool> HomeScreenState::prepareNormalQuit() {
    if (!m_mounted) {
        co_return co_await prepareQuitAfterDisposal();
    }
    if (m_busy) {
        co_return false;
    }
    auto self = shared_from_this();
    m_busy = true;
    notify();
    bool answer = false;
    try {
        co_await endRealtimeSession();
        co_await syncUpdateActivity();
        answer = !m_historySaveFailed && ownedAudio->isCaptureStopConfirmed() &&
                 ownedUpdater->state().historySaveAcknowledged;
    } catch (...) {
        answer = false;
    }
    if (m_mounted) {
        m_busy = false;
        notify();
    }
    co_return answer;
}

// A screen that went away before its session was finished or saved stays registered; a quit
// then tries that retirement once more (capture stop, history save) rather than refusing for
// the rest of the run, and says yes once nothing is left unsaved.
QCoro::Task<bool> HomeScreenState::prepareQuitAfterDisposal() {
    auto self = shared_from_this();
    bool retired = false;
    try {
        retired = co_await startRetirement(false);
    } catch (...) {
        retired = false;
    }
    co_return retired && ownedUpdater->state().historySaveAcknowledged;
}

QCoro::Task<void> HomeScreenState::performLogout() {
    auto self = shared_from_this();
    if (m_journal) {
        std::exception_ptr failure;
        try {
            co_await endRealtimeSession();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await handleStartFailure(
                TranscriptionStartFailure::fromError(failure, TranscriptionStartStage::capture));
            co_return;
        }
        if (m_historySaveFailed) {
            co_return;
        }
    }
    if (!m_mounted) {
        co_return;
    }
    ownedSocket->disconnect();
    co_await m_container->notifierPtr(authStateNotifierProvider)->logout();
}

toolkit::SharedFuture<bool> HomeScreenState::startRetirement(bool starting) {
    auto journal = m_journal;
    auto historySave = m_historySaveRunning ? m_historySave : toolkit::SharedFuture<bool>();
    auto sessionEnding = m_sessionEnding;
    return m_retirement.run([this, journal, historySave, starting, sessionEnding] {
        return retireUpdateOwner(journal, historySave, starting, sessionEnding);
    });
}

// Uses only the references taken at creation: the screen and the container may be gone.
// Answers whether the owner was retired; any stop on the way leaves it registered, with a stop
// and a history save pending, so the safety gate keeps refusing an exit or an installation.
QCoro::Task<bool> HomeScreenState::retireUpdateOwner(std::shared_ptr<CaptionSessionJournal> journal,
                                                     toolkit::SharedFuture<bool> historySave,
                                                     bool starting,
                                                     toolkit::SharedFuture<void> sessionEnding) {
    auto self = shared_from_this();
    try {
        const UpdateActivitySnapshot stopAndSavePending(false, false, false, true, true);
        co_await ownedUpdater->publishActivity(m_updateOwner, stopAndSavePending, false);
        if (starting) {
            // The running start press retires the owner from its final step.
            co_return false;
        }
        if (ownedUpdater->canUseSessionResources(m_updateOwner)) {
            ownedSocket->disconnect();
            co_await ownedSocket->disconnectAndWait();
            if (sessionEnding.isValid()) {
                try {
                    co_await sessionEnding;
                } catch (...) {
                    // A failed end leaves capture to the stop below.
                }
            }
            if (!ownedUpdater->canUseSessionResources(m_updateOwner)) {
                co_return false;
            }
            co_await ownedAudio->stopRecording();
            if (!ownedAudio->isCaptureStopConfirmed()) {
                co_return false;
            }
        }
        if (historySave.isValid() && !(co_await historySave)) {
            co_return false;
        }
        if (journal && !journal->reducer().frozen()) {
            // The session was still open: it ends here as interrupted.
            if (!m_sessionEndedAt) {
                m_sessionEndedAt = ownedClock();
            }
            m_outcome = QStringLiteral("interrupted");
            m_tailComplete = false;
        }
        // Saves what is still unsaved, an earlier failed save included; the history is never
        // reported as persisted while a session waits to be saved.
        if (!(co_await saveSessionHistory()) || m_sessionStartedAt) {
            co_return false;
        }
        if (journal && journal->writeError()) {
            co_return false;
        }
        co_await ownedUpdater->publishActivity(m_updateOwner, UpdateActivitySnapshot(), true);
        co_await ownedUpdater->retireSessionOwner(m_updateOwner);
        ownedLifecycle->unregisterQuitHandler(m_updateOwner);
        co_return true;
    } catch (...) {
        co_return false;
    }
}
