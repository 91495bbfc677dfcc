/*
 * Builds the session engine and runs its life from creation to disposal, with its clock and its
 * activity reports to the updater. create calls initState, which takes the services from the
 * container, opens the session owner and registers the quit handler; afterFirstFrame then connects
 * the message listener. dispose undoes the screen's side: it cuts the listeners, stops the timers,
 * clears m_mounted and starts the retirement. m_mounted is the shared switch that notify, the
 * clock and the start-up check test before they act.
 */
#include "app/workspace/HomeScreenState.h"

#include "app/core/CaptionSessionJournal.h"
#include "app/providers/AudioCaptureProviders.h"
#include "app/providers/AudioServiceProvider.h"
#include "app/providers/AudioSourceProviders.h"
#include "app/providers/CaptionSessionProviders.h"
#include "app/providers/NativeApplicationLifecycleProvider.h"
#include "app/providers/NativeDesktopUpdateProviders.h"
#include "app/providers/RequiresForceUpdateProvider.h"
#include "app/providers/WebSocketProviders.h"
#include "app/services/NativeApplicationLifecycle.h"
#include "app/workspace/FloatingWindowController.h"
#include "toolkit/state/ProviderContainer.h"

#include <QCoroTimer>

std::shared_ptr<HomeScreenState> HomeScreenState::create(HomeScreenStateDependencies deps) {
    std::shared_ptr<HomeScreenState> state(new HomeScreenState(std::move(deps)));
    // Kept out of the constructor because initState calls shared_from_this, which works only once
    // a shared_ptr owns the object.
    state->initState();
    return state;
}

HomeScreenState::HomeScreenState(HomeScreenStateDependencies deps)
    : m_deps(std::move(deps))
    , m_container(m_deps.container) {
    if (m_deps.windowManager && m_deps.displays) {
        m_floating = std::make_unique<FloatingWindowController>(
            *m_deps.windowManager, *m_deps.displays, FloatingWindowController::EffectHook(),
            FloatingWindowController::ErrorHook(), m_deps.windowModeWait);
    }
}

// Defined here, where FloatingWindowController is complete; the header only declares it, and
// unique_ptr needs the full type to delete it.
HomeScreenState::~HomeScreenState() = default;

void HomeScreenState::initState() {
    if (m_deps.clientVersion) {
        m_clientVersion = m_deps.clientVersion();
    }
    ownedAudio = m_container->read(audioServiceProvider);
    ownedSocket = m_container->read(webSocketServiceProvider);
    ownedClock = m_container->read(realtimeClockProvider);
    ownedUpdater = m_container->notifierPtr(nativeDesktopUpdateProvider);
    // The owner number must exist before the quit handler is registered under it below.
    m_updateOwner = ownedUpdater->openSessionOwner();
    ownedLifecycle = m_container->read(nativeApplicationLifecycleProvider);
    // The handler keeps the engine while it is registered: after the screen went away it
    // still has a session to finish before a quit may go ahead.
    auto self = shared_from_this();
    ownedLifecycle->registerQuitHandler(m_updateOwner,
                                        [self] { return self->prepareNormalQuit(); });

    installSessionListeners();
}

void HomeScreenState::afterFirstFrame() {
    if (!m_mounted) {
        return;
    }
    (void)saveSessionHistory();
    ownedAudio->listInputDevices();
    // A new workspace starts from the default audio source, whatever an earlier one chose.
    m_container->notifier(selectedUiAudioSourceProvider).reset();
    // The direct connection runs the handler inside the emission, and the connection is kept so
    // that dispose can cut it.
    m_messageListener =
        QObject::connect(ownedSocket.get(), &WebSocketService::messageReceived, this,
                         &HomeScreenState::onRealtimeMessage, Qt::DirectConnection);
    (void)toolkit::SharedFuture<void>::fromTask(checkAppVersionOnStartup());
}

void HomeScreenState::dispose() {
    // A second call ends here, so the retirement is started from dispose only once.
    if (!m_mounted) {
        return;
    }
    QObject::disconnect(m_messageListener);
    m_cellListeners.clear();
    if (m_statusTimer) {
        m_statusTimer->stop();
        m_statusTimer->deleteLater();
    }
    if (m_repaintTimer) {
        m_repaintTimer->stop();
        m_repaintTimer->deleteLater();
    }
    if (m_burstSettleTimer) {
        m_burstSettleTimer->stop();
        m_burstSettleTimer->deleteLater();
    }
    // The retirement reads the fields as they are now.
    const bool starting = m_starting;
    // Cleared before the retirement starts, so that notify emits nothing to a screen that is going
    // away.
    m_mounted = false;
    (void)startRetirement(starting);
}

void HomeScreenState::notify() {
    if (m_mounted) {
        Q_EMIT changed();
    }
}

// Callers get a reducer even without a journal. Take it afresh for each use, since a new journal
// brings another one.
CaptionReducer& HomeScreenState::captionReducer() {
    return m_journal ? m_journal->reducer() : m_idleReducer;
}

bool HomeScreenState::requiresClientUpdate() const {
    // After disposal this is false without a read of the container.
    return m_mounted && m_container->read(requiresForceUpdateProvider);
}

void HomeScreenState::requireCurrentClientVersion() const {
    if (requiresClientUpdate()) {
        throw TranscriptionStartFailure(TranscriptionStartStage::eligibility,
                                        QStringLiteral("UPDATE_REQUIRED"));
    }
}

UpdateActivitySnapshot HomeScreenState::currentActivity() const {
    // A future that was never started is not valid, and a finished one no longer counts, so only
    // work still running is pending.
    const bool stopPending = (m_sessionEnding.isValid() && !m_sessionEnding.isFinished()) ||
                             (m_startCleanup.isValid() && !m_startCleanup.isFinished()) ||
                             m_container->read(audioCaptureStopPendingProvider);
    // A failed save or a journal write error counts as pending too, although nothing is running.
    const bool savePending =
        m_historySaveRunning || m_historySaveFailed || (m_journal && m_journal->writeError());
    return UpdateActivitySnapshot(m_container->read(isRecordingProvider), m_realtimeActive,
                                  m_starting, stopPending, savePending);
}

QCoro::Task<void> HomeScreenState::syncUpdateActivity(std::optional<bool> historyPersisted) {
    if (!m_mounted) {
        co_return;
    }
    auto self = shared_from_this();
    try {
        // The snapshot is taken before the wait. A caller may pass its own persisted value, which
        // goes ahead of m_historyPersisted.
        co_await ownedUpdater->publishActivity(m_updateOwner, currentActivity(),
                                               historyPersisted.value_or(m_historyPersisted));
    } catch (...) {
        // The gate keeps its last answer; the next change reports again.
    }
}

void HomeScreenState::startStatusTimer() {
    // An earlier timer is retired first, so two never advance the clock together.
    if (m_statusTimer) {
        m_statusTimer->stop();
        m_statusTimer->deleteLater();
    }
    m_elapsedSeconds = 0;
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(m_deps.clockInterval);
    QObject::connect(m_statusTimer, &QTimer::timeout, this, &HomeScreenState::tickStatusTimer);
    m_statusTimer->start();
}

void HomeScreenState::stopStatusTimer() {
    if (m_statusTimer) {
        m_statusTimer->stop();
        // tickStatusTimer can call this from the timer's own timeout, so deletion is left to the
        // event loop.
        m_statusTimer->deleteLater();
        m_statusTimer.clear();
    }
}

void HomeScreenState::tickStatusTimer() {
    // The clock stops itself at the first tick that finds neither a realtime session nor a
    // recording.
    if (!m_mounted || (!m_realtimeActive && !m_container->read(isRecordingProvider))) {
        stopStatusTimer();
        return;
    }
    // This counts ticks, not time passed, so it equals seconds only with a clockInterval of 1000
    // ms.
    ++m_elapsedSeconds;
    // Nothing else changed: the screen repaints its clock, not the whole panel.
    if (m_mounted) {
        Q_EMIT clockTicked();
    }
}

QCoro::Task<void> HomeScreenState::checkAppVersionOnStartup() {
    // Keeps the engine alive through the delay; the screen may go away meanwhile, hence the check
    // of m_mounted after it.
    auto self = shared_from_this();
    co_await QCoro::sleepFor(m_deps.versionCheckDelay);
    if (!m_mounted || !m_deps.checkAppVersion) {
        co_return;
    }
    try {
        co_await m_deps.checkAppVersion();
    } catch (...) {
        // A failed check only means no update dialog this time.
    }
}
