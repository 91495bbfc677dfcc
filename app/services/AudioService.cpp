/*
 * Runs audio capture on the host and passes its PCM on in chunks. A start settles an earlier late
 * start, obtains the permission, awaits the host within a bound and then subscribes; buffers go
 * through the chunker to the injected send. A stop waits for the host, flushes the remainder and
 * only then clears the pending flag. Other calls can run during each await, so a generation number
 * tells a superseded attempt to give up, and a subscription count tells a stop whether the
 * listening is still its own.
 */
#include "app/services/AudioService.h"
#include "app/core/AppLogging.h"

#include "app/providers/AudioCaptureProviders.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/channels/EventSubscription.h"
#include "toolkit/core/Errors.h"
#include "toolkit/state/ProviderContainer.h"

#include <QLoggingCategory>

namespace {

using Stage = TranscriptionStartStage;

TranscriptionStartFailure captureFailure(const char* code) {
    return TranscriptionStartFailure(Stage::capture, QString::fromLatin1(code));
}

// These are the failures that a later confirmed stop may clear; others stay published.
bool isStopFailureCode(const QString& code) {
    return code == QLatin1String("STOP_FAILED") || code == QLatin1String("STOP_TIMEOUT") ||
           code == QLatin1String("STOP_PENDING");
}

} // namespace

AudioService::AudioService(AudioServiceDependencies deps)
    : m_deps(std::move(deps)) {}

AudioService::~AudioService() = default;

QCoro::Task<void> AudioService::startRecording(bool systemAudio) {
    return startScreenCaptureRecording(systemAudio);
}

QCoro::Task<void> AudioService::stopRecording() {
    // Advanced before the stop begins, so a start suspended in an await finds its number stale at
    // its next check. The stop then reads the new number as its own.
    m_generation.next();
    return stopScreenCaptureRecording(false);
}

bool AudioService::isCaptureStopConfirmed() const {
    // The flags alone do not suffice: after a timed-out start the in-flight flag is dropped while
    // the host may still begin, and only this future shows it.
    const bool cleanupOutstanding =
        m_lateStartCleanup.isValid() && !m_lateStartCleanup.isFinished();
    return !m_nativeStartInFlight && !cleanupOutstanding && !m_captureRunning && !m_isRecording &&
           !m_stopPending;
}

void AudioService::listInputDevices() {
    if (m_deps.container) {
        m_deps.container->set(availableInputDevicesProvider,
                              QList<AudioSourceEntry>{AudioSourceEntry::microphone()});
        m_deps.container->set(selectedInputDeviceIdProvider, 0);
    }
}

// Gives the recorded failure, such as STOP_TIMEOUT, or STOP_PENDING while a stop is still waiting
// and none is recorded.
TranscriptionStartFailure AudioService::pendingStopFailure() const {
    return m_failure.value_or(captureFailure("STOP_PENDING"));
}

QCoro::Task<void> AudioService::startScreenCaptureRecording(bool systemAudio) {
    auto self = shared_from_this();
    // Must come before the running check: an unconfirmed stop leaves both flags set, and the other
    // order would report success for a capture that is being stopped.
    if (m_stopPending) {
        throw pendingStopFailure();
    }
    if (m_captureRunning || m_isRecording) {
        co_return;
    }
    // Refused before the generation advances, so the attempt already waiting for the host is not
    // superseded.
    if (m_nativeStartInFlight) {
        throw captureFailure("TIMEOUT");
    }
    const auto generation = m_generation.next();
    setFailure(std::nullopt);
    // Tells the failure path whether this attempt, and not another one, reached the host.
    bool hostStartCalled = false;
    std::exception_ptr error;
    try {
        if (!m_capture) {
            m_capture = std::make_shared<ScreenCaptureService>(m_deps.messenger());
        }
        auto capture = m_capture;
        const auto startTimeout = m_deps.container
                                      ? m_deps.container->read(audioCaptureStartTimeoutProvider)
                                      : std::chrono::milliseconds(15'000);
        // An earlier start that timed out must be dealt with first, or its cleanup could stop the
        // capture begun here.
        if (m_lateStartCleanup.isValid() && !m_lateStartCleanup.isFinished()) {
            co_await toolkit::withTimeout(m_lateStartCleanup, startTimeout);
            if (!m_generation.isCurrent(generation)) {
                throw TranscriptionStartFailure(Stage::connection,
                                                QStringLiteral("CONNECTION_CLOSED"));
            }
            // The cleanup ends normally even if its stop was not confirmed, so the flag is looked
            // at again.
            if (m_stopPending) {
                throw pendingStopFailure();
            }
        }
        co_await ensurePermission(capture, systemAudio);
        if (!m_generation.isCurrent(generation)) {
            throw TranscriptionStartFailure(Stage::connection, QStringLiteral("CONNECTION_CLOSED"));
        }
        m_chunker.clear();
        // Set before the host is asked, because a stop arriving during the wait would otherwise
        // take its early return and not reach the host.
        m_nativeStartInFlight = true;
        hostStartCalled = true;
        // Shared so that the same start can be awaited here with a bound and, after a timeout,
        // again by cleanUpLateStart.
        auto start = toolkit::SharedFuture<void>::fromTask(
            capture->startAudioCapture(!systemAudio, systemAudio));
        bool timedOut = false;
        try {
            co_await toolkit::withTimeout(start, startTimeout);
        } catch (const toolkit::TimeoutError&) {
            timedOut = true;
        }
        if (timedOut) {
            // The host may still start; a late success must not leave capture running.
            const auto id = ++m_lateStartCleanupId;
            m_lateStartCleanup = toolkit::SharedFuture<void>::fromTask(cleanUpLateStart(start, id));
            throw captureFailure("TIMEOUT");
        }
        // The host did start, but a newer call superseded this attempt, so capture is stopped
        // before the failure is reported.
        if (!m_generation.isCurrent(generation)) {
            co_await stopScreenCaptureRecording(true);
            throw TranscriptionStartFailure(Stage::connection, QStringLiteral("CONNECTION_CLOSED"));
        }
        subscribe(generation);
        m_captureRunning = true;
        setRecording(true);
        // Dropped only after m_captureRunning is set, so isCaptureStopConfirmed has no moment in
        // which it could answer true.
        m_nativeStartInFlight = false;
        co_return;
    } catch (...) {
        // C++ forbids co_await inside a catch handler, so the error is kept and the stop runs
        // below.
        error = std::current_exception();
    }
    // A superseded attempt that never reached the host has nothing to stop and must leave the
    // newer one alone.
    if (m_generation.isCurrent(generation) || hostStartCalled) {
        co_await stopScreenCaptureRecording(false);
    }
    // Only the attempt that set the flag drops it, and after the stop, whose early return looks at
    // it.
    if (hostStartCalled) {
        m_nativeStartInFlight = false;
    }
    throw TranscriptionStartFailure::fromError(error, Stage::capture);
}

// Asks for the permission only if the check says it is missing. Each step has its own bound, by
// default 15 s and 60 s, and exceeding one fails the start.
QCoro::Task<void> AudioService::ensurePermission(std::shared_ptr<ScreenCaptureService> capture,
                                                 bool systemAudio) {
    auto check = systemAudio ? capture->checkPermissions() : capture->checkMicrophonePermissions();
    if (co_await toolkit::withTimeout(std::move(check), m_deps.permissionCheckTimeout)) {
        co_return;
    }
    auto request =
        systemAudio ? capture->requestPermissions() : capture->requestMicrophonePermissions();
    if (co_await toolkit::withTimeout(std::move(request), m_deps.permissionRequestTimeout)) {
        co_return;
    }
    throw captureFailure(systemAudio ? "PERMISSION_DENIED" : "MICROPHONE_PERMISSION_DENIED");
}

QCoro::Task<void> AudioService::cleanUpLateStart(toolkit::SharedFuture<void> start,
                                                 std::uint64_t id) {
    auto self = shared_from_this();
    try {
        co_await start;
        // Forced because the timed-out start has by now dropped the flags that would let an
        // ordinary stop through.
        co_await stopScreenCaptureRecording(true);
    } catch (...) {
        // A start that failed late left nothing running.
    }
    // A later timeout may have stored its own cleanup under a higher id; that one must not be
    // wiped.
    if (m_lateStartCleanupId == id) {
        m_lateStartCleanup = {};
    }
}

void AudioService::subscribe(std::uint64_t generation) {
    // The service owns the subscription, so a strong pointer in the callbacks would form a cycle
    // and keep both alive.
    std::weak_ptr<AudioService> weak = weak_from_this();
    ++m_subscriptions;
    m_subscription = m_capture->listenAudio(
        [weak](const QByteArray& buffer) {
            // Also after a stop began: the stop detaches once the host has stopped, and
            // what arrives until then is the end of what was said.
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->m_chunker.append(buffer,
                                   [&self](const QByteArray& chunk) { self->deliver(chunk); });
        },
        [weak, generation](std::exception_ptr error) {
            if (auto self = weak.lock()) {
                self->onAudioError(generation, std::move(error));
            }
        });
}

void AudioService::onAudioError(std::uint64_t generation, std::exception_ptr error) {
    // A stop under way already ends this capture.
    if (!m_generation.isCurrent(generation) || m_stopPending) {
        return;
    }
    // Recorded before the stop, which on success clears only its own three codes, so any other
    // cause stays visible.
    setFailure(TranscriptionStartFailure::fromError(error, Stage::capture));
    // The stop publishes its own outcome and never throws; nobody awaits it.
    toolkit::SharedFuture<void>::fromTask(stopScreenCaptureRecording(false));
}

void AudioService::flushRemainder() {
    if (m_subscription) {
        // Cancelled before the rest is taken, so no later buffer is left behind in the chunker.
        m_subscription->cancel();
        m_subscription.reset();
    }
    const QByteArray rest = m_chunker.take();
    if (!rest.isEmpty()) {
        qCInfo(lcAudioService).noquote()
            << QStringLiteral("[AUDIO_SVC] INFO: AudioService: Sending remaining %1 bytes from "
                              "buffer...")
                   .arg(rest.size());
        deliver(rest);
    }
}

void AudioService::deliver(const QByteArray& frame) {
    if (!m_deps.send) {
        return;
    }
    // A failed send costs this frame only; the exception must not escape into the host's audio
    // callback or cut a stop short.
    try {
        m_deps.send(frame);
    } catch (const std::exception& error) {
        qCWarning(lcAudioService) << "AudioService: sending audio failed:" << error.what();
    }
}

QCoro::Task<void> AudioService::stopScreenCaptureRecording(bool force) {
    auto self = shared_from_this();
    // A pending stop passes, which lets a repeated stop retry one the host did not confirm.
    if (!force && !m_captureRunning && !m_nativeStartInFlight && !m_stopPending) {
        co_return;
    }
    // Read before the wait. If a second stopRecording moves the number from 4 to 5 meanwhile, the
    // first stop finds 4 stale and leaves flags and failure to the second.
    const auto generation = m_generation.current();
    const auto listening = m_subscriptions;
    setStopPending(true);
    setRecording(false);
    std::optional<TranscriptionStartFailure> outcome;
    try {
        if (m_capture) {
            const auto stopTimeout = m_deps.container
                                         ? m_deps.container->read(audioCaptureStopTimeoutProvider)
                                         : std::chrono::milliseconds(5'000);
            co_await toolkit::withTimeout(m_capture->stopAudioCapture(), stopTimeout);
        }
    } catch (const toolkit::TimeoutError&) {
        outcome = captureFailure("STOP_TIMEOUT");
    } catch (...) {
        outcome = captureFailure("STOP_FAILED");
    }
    // Listening goes on until the host has stopped: it hands over the audio it still held
    // before it answers, and that audio goes out with the rest. A capture started since
    // then is not this stop's to end.
    if (m_subscriptions == listening) {
        flushRemainder();
    }
    if (!m_generation.isCurrent(generation)) {
        co_return; // a newer start or stop owns the state
    }
    if (outcome) {
        qCWarning(lcAudioService) << "AudioService: capture stop not confirmed:"
                                  << outcome->toString();
        // The pending and running flags stay as they are, so new starts are refused until a later
        // stop succeeds.
        setFailure(outcome);
        co_return;
    }
    m_captureRunning = false;
    setStopPending(false);
    // An earlier STOP_TIMEOUT is cleared by this success, while a PERMISSION_DENIED remains.
    if (m_failure && m_failure->stage() == Stage::capture && isStopFailureCode(m_failure->code())) {
        setFailure(std::nullopt);
    }
}

QCoro::Task<void> AudioService::dispose() {
    auto self = shared_from_this();
    qCInfo(lcAudioService) << "AudioService: disposing";
    // The container that holds the cells is going away.
    m_deps.container = nullptr;
    // With the container gone, the stop uses its built-in 5 s bound and changes only the members.
    if (m_isRecording || m_captureRunning) {
        co_await stopRecording();
    }
    // Also reaches the host when neither flag above was set, as with a start still in flight.
    if (m_capture) {
        try {
            co_await toolkit::withTimeout(m_capture->stopAudioCapture(),
                                          std::chrono::milliseconds(5'000));
        } catch (...) {
            // Best effort: the host stops capture itself when the program ends.
        }
        m_capture.reset();
    }
    qCInfo(lcAudioService) << "AudioService: disposed";
}

// The member changes before the cell, so whatever reacts to the cell finds the service already in
// step; the setters below keep this order.
void AudioService::setRecording(bool value) {
    m_isRecording = value;
    if (m_deps.container) {
        m_deps.container->set(isRecordingProvider, value);
    }
}

void AudioService::setStopPending(bool value) {
    m_stopPending = value;
    if (m_deps.container) {
        m_deps.container->set(audioCaptureStopPendingProvider, value);
    }
}

void AudioService::setFailure(std::optional<TranscriptionStartFailure> failure) {
    m_failure = failure;
    if (m_deps.container) {
        m_deps.container->set(audioCaptureFailureProvider, std::move(failure));
    }
}
