/*
 * Handles the start/stop press and runs the staged start of a caption session.
 * onStartStopTranscription turns away overlapping presses, consults the updater, and then either
 * ends the running session or lets runStartPipeline go through history save, consent, connection,
 * journal, streaming and capture, in that order. The steps move m_startStage along, so an error
 * caught by the press can be reported with the stage it came from. After their waits the steps
 * look again at m_mounted, the connection or the signed-in user, because these can change while a
 * coroutine is suspended.
 */
#include "app/workspace/HomeScreenState.h"

#include "app/config/AppConfig.h"
#include "app/core/CaptionSessionJournal.h"
#include "app/core/realtime/RealtimeProtocol.h"
#include "app/core/repositories/RepositoryProviders.h"
#include "app/providers/AudioCaptureProviders.h"
#include "app/providers/AudioSourceProviders.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/CaptionSessionProviders.h"
#include "app/providers/NativeDesktopUpdateNotifier.h"
#include "app/providers/TerminologyProviders.h"
#include "app/services/AccountApiException.h"
#include "app/services/AudioService.h"
#include "app/services/SecureStorageService.h"
#include "app/services/WebSocketService.h"
#include "app/widgets/ProcessingConsentDialogPrompt.h"
#include "app/workspace/WorkspacePrompts.h"
#include "toolkit/state/ProviderContainer.h"

#include <algorithm>
#include <chrono>

namespace {

TranscriptionStartFailure startFailureAt(TranscriptionStartStage stage, const char* code) {
    return TranscriptionStartFailure(stage, QString::fromLatin1(code));
}

} // namespace

std::optional<QString> HomeScreenState::signedInUserId() const {
    return m_container->notifierPtr(authStateNotifierProvider)->userId();
}

std::optional<NativeDesktopUpdateCapabilities> HomeScreenState::updaterCapabilities() const {
    return ownedUpdater->state().capabilities;
}

// Missing capabilities and a refusal without a pending installation both give the general code;
// only a known pending installation gets its own.
TranscriptionStartFailure HomeScreenState::capabilityFailure() const {
    const auto capabilities = updaterCapabilities();
    return startFailureAt(TranscriptionStartStage::capture,
                          capabilities && capabilities->installPending
                              ? "UPDATE_INSTALL_PENDING"
                              : "UPDATE_STATE_UNAVAILABLE");
}

// A connected status alone is not enough: the channel must exist as well before the pipeline goes
// on.
bool HomeScreenState::socketOpen() const {
    return ownedSocket->status() == WebSocketStatus::connected && ownedSocket->hasChannel();
}

bool HomeScreenState::systemAudioSelected() const {
    const auto selected = m_container->read(selectedUiAudioSourceProvider);
    return selected && selected->isSystemAudio();
}

QCoro::Task<void> HomeScreenState::onStartStopTranscription() {
    if (m_busy) {
        co_return;
    }
    auto self = shared_from_this();
    // Applies to start and stop presses alike: without the right to the session resources, neither
    // may touch the socket or the capture.
    if (!ownedUpdater->canUseSessionResources(m_updateOwner)) {
        m_startFailure = startFailureAt(TranscriptionStartStage::capture, "STOP_PENDING");
        notify();
        co_return;
    }
    // A press is a start only when nothing records, streams or waits for its stop. A pending stop
    // alone already makes it a stop press, which leads to endRealtimeSession.
    const bool isStart = !m_container->read(isRecordingProvider) && !m_realtimeActive &&
                         !m_container->read(audioCaptureStopPendingProvider);
    if (isStart && requiresClientUpdate()) {
        m_startFailure = startFailureAt(TranscriptionStartStage::eligibility, "UPDATE_REQUIRED");
        notify();
        co_return;
    }
    if (isStart) {
        // The last known capabilities give a quick answer. If they refuse, the press fails at once
        // and a refresh is started for a later press; if they allow, the updater is still asked
        // afresh below before anything starts.
        const auto capabilities = updaterCapabilities();
        if (!capabilities || !capabilities->captureStartAllowed) {
            m_startFailure = capabilityFailure();
            notify();
            (void)toolkit::SharedFuture<bool>::fromTask(ownedUpdater->refreshCapabilities());
            co_return;
        }
    }

    m_starting = isStart;
    // Raised before the first co_await of this press, so a second press during the waits returns
    // at the top.
    m_busy = true;
    if (isStart) {
        m_startFailure.reset();
        m_attemptStartedAt = m_deps.utcNow ? m_deps.utcNow() : Iso8601::nowUtc();
        m_startStage = TranscriptionStartStage::eligibility;
    }
    notify();

    bool refused = false;
    // Carries the error out of the catch block, since handleStartFailure has to be awaited and a
    // handler cannot do that.
    std::exception_ptr failure;
    try {
        if (isStart) {
            const bool allowed = co_await ownedUpdater->refreshCapabilities();
            if (!allowed) {
                refused = true;
                if (m_mounted) {
                    m_startFailure = capabilityFailure();
                    notify();
                }
            }
        }
        if (!refused) {
            if (isStart) {
                m_historyPersisted = false;
                // Announced and awaited before the pipeline runs, so the updater knows of the
                // start before a connection or capture is opened.
                const UpdateActivitySnapshot startPending(false, false, true, false, false);
                co_await ownedUpdater->publishActivity(m_updateOwner, startPending, false);
            }
            co_await startStopTranscription();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await handleStartFailure(TranscriptionStartFailure::fromError(failure, m_startStage));
    }

    m_starting = false;
    (void)toolkit::SharedFuture<void>::fromTask(syncUpdateActivity());
    if (!m_mounted) {
        // The screen went away during the press; its retirement left the owner to this press.
        // That retirement may still wait for the host: joining it would retire nothing.
        if (m_retirement.isRunning()) {
            co_await m_retirement.current();
        }
        (void)startRetirement(false);
        co_return;
    }
    // An unfinished start clean-up keeps the workspace busy after the press itself is over, so the
    // next press is still turned away.
    m_busy = m_startCleanup.isValid() && !m_startCleanup.isFinished();
    notify();
}

QCoro::Task<void> HomeScreenState::startStopTranscription() {
    // The state is read again instead of reusing the answer from the press, because the updater
    // calls in between may have suspended long enough for it to change.
    if (m_container->read(isRecordingProvider) || m_realtimeActive ||
        m_container->read(audioCaptureStopPendingProvider)) {
        co_await endRealtimeSession();
        co_return;
    }
    co_await runStartPipeline();
}

QCoro::Task<void> HomeScreenState::requireConsent() {
    m_startStage = TranscriptionStartStage::consent;
    // Cleared so that an error from an earlier attempt cannot explain a refusal in this one.
    m_consentFailure.reset();
    ProcessingConsentOptions options;
    options.verificationTimeout = m_deps.consentVerificationTimeout;
    std::weak_ptr<HomeScreenState> weak = weak_from_this();
    // The consent request answers only yes or no, so its errors are caught through this callback
    // and kept for the throw below. The weak reference lets the callback do nothing once the
    // screen is gone.
    options.onFailure = [weak](std::exception_ptr error) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const AccountApiException& apiError) {
            // An account service error keeps its own code; everything else is translated by
            // fromError.
            self->m_consentFailure = TranscriptionStartFailure(self->m_startStage, apiError.error);
        } catch (...) {
            self->m_consentFailure =
                TranscriptionStartFailure::fromError(std::current_exception(), self->m_startStage);
        }
    };
    const QPointer<QWidget> context = m_deps.prompts ? m_deps.prompts->dialogContext() : nullptr;
    const bool granted = co_await requestProcessingConsent(
        context, *m_container, ProcessingPurpose::realtimeAudio, std::move(options));
    if (!m_mounted) {
        co_return;
    }
    if (!granted) {
        throw m_consentFailure.value_or(
            TranscriptionStartFailure(m_startStage, QStringLiteral("CONSENT_NOT_GRANTED")));
    }
}

QCoro::Task<void> HomeScreenState::connectForStart() {
    m_startStage = TranscriptionStartStage::connection;
    const WebSocketStatus status = ownedSocket->status();
    // Any other status, connected among them, is left as it is. Whether the connection is really
    // usable is settled later by the socketOpen check in runStartPipeline.
    if (status != WebSocketStatus::disconnected && status != WebSocketStatus::error) {
        co_return;
    }
    WebSocketConnectResult result = co_await ownedSocket->connect();
    // The takeover is offered once. Declining it leaves the result at leaseConflict, and so does a
    // second conflict after connect(true); both end in the throw below.
    if (result == WebSocketConnectResult::leaseConflict && m_mounted && m_deps.prompts) {
        const bool takeOver = co_await m_deps.prompts->confirmTakeover();
        if (takeOver && m_mounted) {
            result = co_await ownedSocket->connect(true);
        }
    }
    if (result == WebSocketConnectResult::leaseConflict ||
        result == WebSocketConnectResult::failed) {
        throw ownedSocket->lastFailure().value_or(
            TranscriptionStartFailure(m_startStage, QStringLiteral("CONNECTION_FAILED")));
    }
}

QCoro::Task<void> HomeScreenState::runStartPipeline() {
    // The previous session must be saved first, because m_journal is replaced further down. If the
    // save fails, the start ends here without an exception and the old journal stays in place.
    const bool previousSaved = co_await saveSessionHistory();
    if (!previousSaved) {
        co_return;
    }
    requireCurrentClientVersion();
    if (!m_mounted) {
        co_return;
    }
    co_await requireConsent();
    if (!m_mounted) {
        co_return;
    }
    // Checked again because the consent step may have waited a long time for the user.
    requireCurrentClientVersion();

    co_await connectForStart();
    if (!m_mounted) {
        co_return;
    }
    const auto userId = signedInUserId();
    if (!userId) {
        throw TranscriptionStartFailure(m_startStage, QStringLiteral("NOT_SIGNED_IN"));
    }
    co_await recoverCaptionSessions(*m_container, *userId);
    // The journal below is keyed to this user, so a sign-out or a change of account during
    // recovery ends the start quietly.
    if (!m_mounted || signedInUserId() != userId) {
        co_return;
    }

    using namespace std::chrono;
    // One clock reading serves both units: the key uses microseconds and the times use
    // milliseconds. With 1700000000123456 and user u1, the key is u1-1700000000123456 and
    // startedAt is 1700000000123.
    const qint64 micros =
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    CaptionSessionJournal::Arguments arguments;
    arguments.repository = m_container->read(captionRepositoryProvider);
    arguments.sessionKey = *userId + QLatin1Char('-') + QString::number(micros);
    arguments.sourceLanguage = sourceLanguage.value_or(QStringLiteral("auto"));
    arguments.startedAt = micros / 1000;
    arguments.targetLanguage = targetLanguage.value_or(QStringLiteral("en"));
    arguments.userId = *userId;
    m_journal = CaptionSessionJournal::create(std::move(arguments));
    // Set before the wait below, so a retirement that runs meanwhile sees a session still to be
    // saved and does not release the owner.
    m_sessionStartedAt = micros / 1000;
    co_await m_journal->pending();

    if (!m_mounted) {
        co_return;
    }
    requireCurrentClientVersion();
    m_idleReducer = CaptionReducer();
    m_shutdownOutcome.reset();
    m_sessionEndedAt.reset();
    // The mark must not outlive its session: with an old value of 5, a partial of epoch 1 in the
    // new session would be stored as incomplete.
    m_epochHighWater.reset();
    m_outcome = QStringLiteral("active");
    m_tailComplete = true;
    m_startedStatus.reset();
    m_elapsedSeconds = 0;
    followLatest = true;
    frozenRows.reset();
    notify();

    // The connection may have dropped during the recovery and journal waits, so it is tested
    // before the backend is asked to start a task.
    if (!socketOpen()) {
        throw TranscriptionStartFailure(m_startStage, QStringLiteral("CONNECTION_CLOSED"));
    }
    co_await startStreaming();
    // The session can also have been ended while the task was starting; a cleared active flag or a
    // frozen journal is treated like a closed connection.
    if (!m_mounted || !socketOpen() || !m_realtimeActive || m_journal->reducer().frozen()) {
        throw TranscriptionStartFailure(m_startStage, QStringLiteral("CONNECTION_CLOSED"));
    }
    requireCurrentClientVersion();

    m_startStage = TranscriptionStartStage::capture;
    // Capture comes last, after the backend has accepted the task, so no audio is recorded for a
    // session that never began.
    co_await ownedAudio->startRecording(systemAudioSelected());
    // The screen went away while capture was starting, so the recording is stopped here before the
    // pipeline returns.
    if (!m_mounted) {
        co_await ownedAudio->stopRecording();
        co_return;
    }
    if (!socketOpen()) {
        throw TranscriptionStartFailure(TranscriptionStartStage::connection,
                                        QStringLiteral("CONNECTION_CLOSED"));
    }
    // The return of startRecording is not taken as proof; the recording state must confirm that
    // capture runs.
    if (!m_container->read(isRecordingProvider)) {
        throw TranscriptionStartFailure(m_startStage, QStringLiteral("CAPTURE_FAILED"));
    }
    startStatusTimer();
    co_await enterFloatingAfterStart();
}

QCoro::Task<void> HomeScreenState::enterFloatingAfterStart() {
    try {
        auto storage = m_container->read(secureStorageServiceProvider);
        const bool automatic = co_await storage->isAutoEnterFloatingModeEnabled();
        // The mode is tested because the call is a toggle: with the window already floating, it
        // would bring the main window back.
        if (automatic && m_mounted && !m_floatingMode) {
            co_await toggleFloatingSubtitleWindow();
        }
    } catch (...) {
        // The session runs on in the main window.
    }
}

nlohmann::ordered_json HomeScreenState::startConfiguration() const {
    nlohmann::ordered_json config;
    config["source_language"] = sourceLanguage.value_or(QStringLiteral("auto")).toStdString();
    // An unset or empty target turns translation off, and the target_language key is then left out
    // instead of being sent empty.
    const bool translate = targetLanguage && !targetLanguage->isEmpty();
    config["enable_translation"] = translate;
    if (translate) {
        config["target_language"] = targetLanguage->toStdString();
    }
    config["protocol_version"] = RealtimeProtocol::kProtocolVersion;
    config["client_platform"] = AppConfig::platform.toStdString();
    if (m_clientVersion) {
        config["client_version"] = m_clientVersion->toStdString();
    }
    config["audio_source"] = systemAudioSelected() ? "system" : "microphone";
    return config;
}

// The corpus of the preset chosen for this start, after checking that it still exists, fits
// the session's direction and is valid; none when no preset is chosen.
QCoro::Task<std::optional<nlohmann::ordered_json>>
HomeScreenState::selectedPresetCorpus(QString userId) {
    const auto selected = m_container->read(selectedTerminologyPresetProvider);
    if (!selected) {
        co_return std::nullopt;
    }
    const QList<TerminologyPreset> presets =
        co_await m_container->future(terminologyPresetsProvider(userId));
    const auto found =
        std::find_if(presets.begin(), presets.end(),
                     [&](const TerminologyPreset& preset) { return preset.id == *selected; });
    if (found == presets.end()) {
        throw startFailureAt(TranscriptionStartStage::backend, "INVALID_CORPUS");
    }
    // Unset languages are compared as auto and en, the same defaults the journal receives.
    if (!found->matches(sourceLanguage.value_or(QStringLiteral("auto")),
                        targetLanguage.value_or(QStringLiteral("en")))) {
        throw startFailureAt(TranscriptionStartStage::backend, "TERMINOLOGY_DIRECTION_MISMATCH");
    }
    // validate answers with a value when something is wrong, so a result here means refusal.
    if (found->validate()) {
        throw startFailureAt(TranscriptionStartStage::backend, "INVALID_CORPUS");
    }
    co_return found->corpus();
}

QCoro::Task<void> HomeScreenState::startStreaming() {
    nlohmann::ordered_json config = startConfiguration();
    const auto userId = signedInUserId();
    if (userId) {
        const auto corpus = co_await selectedPresetCorpus(*userId);
        if (corpus) {
            config["corpus"] = *corpus;
        }
    }
    // The account may have changed while the presets were loading; the corpus of one user must not
    // be sent under another.
    if (signedInUserId() != userId) {
        throw TranscriptionStartFailure(TranscriptionStartStage::connection,
                                        QStringLiteral("NOT_SIGNED_IN"));
    }
    m_startStage = TranscriptionStartStage::backend;
    nlohmann::json started = co_await ownedSocket->startTask(config);
    m_startedStatus = std::move(started);
    // The session becomes active only if the screen and the account are still the same. Otherwise
    // the task has already begun on the backend, so the connection is dropped before the failure
    // is thrown.
    if (m_mounted && signedInUserId() == userId) {
        // Set before capture starts, so a connection lost from here on is handled as a session
        // failure by onConnectionStatus.
        m_realtimeActive = true;
        notify();
        co_return;
    }
    ownedSocket->disconnect();
    throw TranscriptionStartFailure(TranscriptionStartStage::connection,
                                    QStringLiteral("NOT_SIGNED_IN"));
}
