#pragma once

#include "app/core/CaptionReducer.h"
#include "app/core/realtime/TranscriptionStartFailure.h"
#include "app/core/time/Iso8601.h"
#include "app/models/NativeDesktopUpdateCapabilities.h"
#include "app/models/UpdateActivitySnapshot.h"
#include "app/services/WebSocketStatus.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/async/SingleFlight.h"
#include "toolkit/state/Subscription.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioService;
class CaptionSessionJournal;
class FloatingWindowController;
class NativeApplicationLifecycle;
class NativeDesktopUpdateNotifier;
class RealtimeMessage;
class WebSocketService;
class WorkspacePrompts;
class CaptionRow;

namespace toolkit {
class DisplayInformation;
class WindowManager;
namespace state {
class ProviderContainer;
}
} // namespace toolkit

struct HomeScreenStateDependencies {
    toolkit::state::ProviderContainer* container = nullptr;
    std::shared_ptr<WorkspacePrompts> prompts;
    // The main window for floating caption mode; without them the mode cannot be entered.
    toolkit::WindowManager* windowManager = nullptr;
    const toolkit::DisplayInformation* displays = nullptr;
    // "1.4.0+27", or none when the package information is not known.
    std::function<std::optional<QString>()> clientVersion;
    // Reloads the history list after a save; reports its own errors.
    std::function<QCoro::Task<void>()> reloadHistory;
    // The start-up version check.
    std::function<QCoro::Task<void>()> checkAppVersion;
    // Gives freed memory back to the system once a burst of captions has settled; none: kept.
    std::function<void()> releaseFreeMemory;
    // The time a start attempt begins; the system clock when not given.
    std::function<Instant()> utcNow;

    std::chrono::milliseconds consentVerificationTimeout{15'000};
    std::chrono::milliseconds cleanupCaptureStopTimeout{5'000};
    std::chrono::milliseconds repaintDelay{80};
    std::chrono::milliseconds burstSettleDelay{500};
    std::chrono::milliseconds clockInterval{1'000};
    std::chrono::milliseconds versionCheckDelay{1'500};
    std::chrono::milliseconds windowModeWait{3'000};
};

// The live session engine of the workspace: starts a session through its guards, feeds the
// service's messages into the session journal, stops it, saves it as history, reports its
// activity to the updater's safety gate and answers quits. One non-widget object: the
// workspace screen binds to it (reads its state, calls its actions, listens to changed()) and
// calls dispose() when it goes away; the engine then finishes and gives up its session owner
// with the references it took when it was created. UI thread only; always held in a
// shared_ptr (its coroutines keep it alive).
class HomeScreenState : public QObject, public std::enable_shared_from_this<HomeScreenState> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kConsentVerificationTimeout{15'000};
    // Captions between two repaints that make a burst (a service catching up): far beyond the
    // pace of speech, a few a repaint.
    static constexpr int kBurstCaptions = 256;

    // Takes the service references, opens a session owner and registers the quit handler.
    static std::shared_ptr<HomeScreenState> create(HomeScreenStateDependencies deps);
    ~HomeScreenState() override;

    // After the screen's first frame: saves pending history, lists the input devices, listens
    // to the realtime messages and schedules the version check.
    void afterFirstFrame();
    // The screen goes away: timers and the message listener stop; the session is finished and
    // the session owner retired in the background.
    void dispose();
    bool mounted() const { return m_mounted; }

    // --- Start and stop (the start button, its shortcut and the floating bar's button).
    QCoro::Task<void> onStartStopTranscription();
    QCoro::Task<void> startStopTranscription();
    QCoro::Task<void> startStreaming();
    bool requiresClientUpdate() const;
    void requireCurrentClientVersion() const;
    void startStatusTimer();
    void stopStatusTimer();

    // --- Stop, clean-up and history.
    toolkit::SharedFuture<void> endRealtimeSession(bool withdrawn = false);
    QCoro::Task<void> stopAudioRecording();
    toolkit::SharedFuture<void> handleStartFailure(TranscriptionStartFailure failure);
    QCoro::Task<void>
    withdrawRealtimeProcessing(QString outcome = QStringLiteral("consent_withdrawn"));
    toolkit::SharedFuture<bool> saveSessionHistory();
    QCoro::Task<void> retrySaveHistory();

    // --- Realtime messages.
    void handleWebSocketMessage(const QString& type, const nlohmann::json& data);
    void scheduleUIUpdate();
    void processPendingUpdates();
    void settleBurst();

    // --- Lifecycle and quit.
    QCoro::Task<void> syncUpdateActivity(std::optional<bool> historyPersisted = std::nullopt);
    QCoro::Task<bool> prepareNormalQuit();
    QCoro::Task<void> performLogout();

    // --- Floating caption mode.
    QCoro::Task<void> toggleFloatingSubtitleWindow();
    void setFloatingReadingMode(bool expanded);
    void requestFloatingHeight(double requiredHeight);
    void reportFloatingReadingHeight(double readingHeight) {
        m_floatingReadingHeight = readingHeight;
    }

    // --- What the views read.
    bool busy() const { return m_busy; }
    bool starting() const { return m_starting; }
    bool realtimeActive() const { return m_realtimeActive; }
    const std::optional<TranscriptionStartFailure>& startFailure() const { return m_startFailure; }
    TranscriptionStartStage startStage() const { return m_startStage; }
    std::optional<Instant> attemptStartedAt() const { return m_attemptStartedAt; }
    bool historyPersisted() const { return m_historyPersisted; }
    // A history save is running.
    bool historySaveRunning() const { return m_historySaveRunning; }
    bool historySaveFailed() const { return m_historySaveFailed; }
    std::shared_ptr<CaptionSessionJournal> journal() const { return m_journal; }
    // A burst has been taken in and its freed memory is about to go back.
    bool releasePending() const { return m_burstSettleTimer && m_burstSettleTimer->isActive(); }
    CaptionReducer& captionReducer();
    std::optional<qint64> epochHighWater() const { return m_epochHighWater; }
    const QString& outcome() const { return m_outcome; }
    bool tailComplete() const { return m_tailComplete; }
    const std::optional<nlohmann::json>& startedStatus() const { return m_startedStatus; }
    std::optional<qint64> sessionEndedAt() const { return m_sessionEndedAt; }
    bool sessionPending() const { return m_sessionStartedAt.has_value(); }
    int elapsedSeconds() const { return m_elapsedSeconds; }
    const std::optional<QString>& clientVersion() const { return m_clientVersion; }
    int updateOwner() const { return m_updateOwner; }
    bool floatingMode() const { return m_floatingMode; }
    bool floatingTransition() const { return m_floatingTransition; }
    bool floatingRestoreFailed() const { return m_floatingRestoreFailed; }
    FloatingWindowController* floatingController() const { return m_floating.get(); }

    // --- What the views write.
    std::optional<QString> sourceLanguage = QStringLiteral("auto");
    std::optional<QString> targetLanguage = QStringLiteral("en");
    bool followLatest = true;
    std::optional<QList<CaptionRow>> frozenRows;
    // The floating bar's text size and source visibility, kept for the next session's bar.
    double floatingFontSize = 22;
    bool floatingShowOriginal = true;

Q_SIGNALS:
    // A state change the screen shows ("with a repaint").
    void changed();
    // Only the session clock moved on (once a second while a session runs).
    void clockTicked();
    // Caption rows changed (at most once per repaint delay); the reader repaints and, while
    // following the latest row, scrolls to it.
    void captionsChanged();
    void scrollToLatestRequested();

private:
    explicit HomeScreenState(HomeScreenStateDependencies deps);
    void initState();
    void installSessionListeners();
    void onConnectionStatus(WebSocketStatus status);
    void onCaptureFailure(const std::optional<TranscriptionStartFailure>& failure);

    // Start pipeline.
    QCoro::Task<void> runStartPipeline();
    QCoro::Task<void> requireConsent();
    QCoro::Task<void> connectForStart();
    nlohmann::ordered_json startConfiguration() const;
    QCoro::Task<std::optional<nlohmann::ordered_json>> selectedPresetCorpus(QString userId);
    bool socketOpen() const;
    bool systemAudioSelected() const;
    std::optional<QString> signedInUserId() const;
    std::optional<NativeDesktopUpdateCapabilities> updaterCapabilities() const;
    TranscriptionStartFailure capabilityFailure() const;
    void tickStatusTimer();
    QCoro::Task<void> enterFloatingAfterStart();

    // Stop and history.
    QCoro::Task<void> finishRealtimeSession(bool withdrawn);
    QCoro::Task<void> completeEnding(toolkit::SharedFuture<void> running);
    QCoro::Task<void> stopStreaming();
    QCoro::Task<void> cleanupStartResources();
    QCoro::Task<void> completeCleanup(toolkit::SharedFuture<void> running);
    QCoro::Task<bool> runHistorySave();
    QCoro::Task<bool> persistSessionHistory();
    bool historySaveFailure();

    // Messages.
    void onRealtimeMessage(const RealtimeMessage& message);
    void handleCaption(const QString& type, const nlohmann::json& data);
    void handleSecurityEvent(const QString& event);
    QString pickText(const QString& english, const QString& chinese) const;

    // Lifecycle.
    UpdateActivitySnapshot currentActivity() const;
    QCoro::Task<bool> retireUpdateOwner(std::shared_ptr<CaptionSessionJournal> journal,
                                        toolkit::SharedFuture<bool> historySave, bool starting,
                                        toolkit::SharedFuture<void> sessionEnding);
    toolkit::SharedFuture<bool> startRetirement(bool starting);
    QCoro::Task<bool> prepareQuitAfterDisposal();
    QCoro::Task<void> checkAppVersionOnStartup();
    void notify();

    HomeScreenStateDependencies m_deps;
    toolkit::state::ProviderContainer* m_container;

    // References kept from creation; the disposal path uses these alone.
    std::shared_ptr<AudioService> ownedAudio;
    std::shared_ptr<WebSocketService> ownedSocket;
    std::function<qint64()> ownedClock;
    std::shared_ptr<NativeDesktopUpdateNotifier> ownedUpdater;
    std::shared_ptr<NativeApplicationLifecycle> ownedLifecycle;
    int m_updateOwner = 0;

    bool m_mounted = true;
    bool m_busy = false;
    bool m_starting = false;
    bool m_realtimeActive = false;
    std::optional<TranscriptionStartFailure> m_startFailure;
    std::optional<TranscriptionStartFailure> m_consentFailure;
    TranscriptionStartStage m_startStage = TranscriptionStartStage::eligibility;
    std::optional<Instant> m_attemptStartedAt;
    toolkit::SharedFuture<void> m_startCleanup;
    toolkit::SharedFuture<bool> m_historySave;
    bool m_historySaveRunning = false;
    bool m_historyPersisted = false;
    bool m_historySaveFailed = false;
    std::shared_ptr<CaptionSessionJournal> m_journal;
    CaptionReducer m_idleReducer;
    std::optional<qint64> m_epochHighWater;
    std::optional<QString> m_shutdownOutcome;
    QString m_outcome = QStringLiteral("active");
    bool m_tailComplete = true;
    std::optional<nlohmann::json> m_startedStatus;
    toolkit::SharedFuture<void> m_sessionEnding;
    std::optional<qint64> m_sessionStartedAt;
    std::optional<qint64> m_sessionEndedAt;
    QPointer<QTimer> m_statusTimer;
    QPointer<QTimer> m_repaintTimer;
    // A burst leaves the socket's and the parser's buffers freed between the rows it added:
    // their pages go back once it has settled.
    QPointer<QTimer> m_burstSettleTimer;
    int m_captionsSinceRepaint = 0;
    int m_elapsedSeconds = 0;
    std::optional<QString> m_clientVersion;

    std::unique_ptr<FloatingWindowController> m_floating;
    bool m_floatingMode = false;
    bool m_floatingTransition = false;
    bool m_floatingRestoreFailed = false;
    std::optional<double> m_floatingReadingHeight;

    QMetaObject::Connection m_messageListener;
    std::vector<toolkit::state::Subscription> m_cellListeners;
    toolkit::SingleFlight<bool> m_retirement;
};
