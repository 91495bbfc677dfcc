#pragma once

#include "app/core/realtime/TranscriptionStartFailure.h"
#include "app/services/PcmChunker.h"
#include "app/services/ScreenCaptureService.h"
#include "toolkit/async/Generation.h"
#include "toolkit/async/SharedFuture.h"

#include <QByteArray>
#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace toolkit {
class BinaryMessenger;
class EventSubscription;
namespace state {
class ProviderContainer;
}
} // namespace toolkit

// Where the captured audio goes: the realtime connection's send, one binary frame per call.
using PcmSink = std::function<void(const QByteArray&)>;

struct AudioServiceDependencies {
    // The host's messenger; asked at the first start.
    std::function<toolkit::BinaryMessenger&()> messenger;
    PcmSink send;
    // Holds the capture cells this service publishes and the start and stop bounds it reads.
    toolkit::state::ProviderContainer* container = nullptr;
    std::chrono::milliseconds permissionCheckTimeout{15'000};
    std::chrono::milliseconds permissionRequestTimeout{60'000};
};

// Drives capture attempts on the host: checks the permission, starts the host's capture
// within its bound, cuts the PCM into 200 ms chunks for the realtime connection, and on stop
// listens until the host has stopped, flushes the rest and keeps a stop the host did not
// confirm visible until one succeeds.
// UI thread only; hold it in a shared_ptr (its coroutines keep it alive).
class AudioService : public std::enable_shared_from_this<AudioService> {
public:
    // 200 ms of 16 kHz mono 16-bit PCM.
    static constexpr qsizetype kChunkSize = 6400;

    explicit AudioService(AudioServiceDependencies deps);
    ~AudioService();
    AudioService(const AudioService&) = delete;
    AudioService& operator=(const AudioService&) = delete;

    // Captures the computer's sound output (true) or the microphone (false); completes once
    // capture runs. Throws TranscriptionStartFailure.
    QCoro::Task<void> startRecording(bool systemAudio);
    // Supersedes any attempt and stops; never throws.
    QCoro::Task<void> stopRecording();
    // True only when nothing of an earlier capture may still run on the host.
    bool isCaptureStopConfirmed() const;
    // Publishes the one microphone entry and selects it.
    void listInputDevices();
    QCoro::Task<void> dispose();

    std::uint64_t captureGeneration() const { return m_generation.current(); }

private:
    QCoro::Task<void> startScreenCaptureRecording(bool systemAudio);
    QCoro::Task<void> stopScreenCaptureRecording(bool force = false);
    QCoro::Task<void> ensurePermission(std::shared_ptr<ScreenCaptureService> capture,
                                       bool systemAudio);
    QCoro::Task<void> cleanUpLateStart(toolkit::SharedFuture<void> start, std::uint64_t id);
    void subscribe(std::uint64_t generation);
    void onAudioError(std::uint64_t generation, std::exception_ptr error);
    // Detaches from the host's audio and sends what the chunker still holds as one frame.
    void flushRemainder();
    void deliver(const QByteArray& frame);
    TranscriptionStartFailure pendingStopFailure() const;

    void setRecording(bool value);
    void setStopPending(bool value);
    void setFailure(std::optional<TranscriptionStartFailure> failure);

    AudioServiceDependencies m_deps;
    std::shared_ptr<ScreenCaptureService> m_capture;
    std::unique_ptr<toolkit::EventSubscription> m_subscription;
    // Counts the subscriptions made, so a stop knows whether a newer capture took over.
    std::uint64_t m_subscriptions = 0;
    PcmChunker m_chunker{kChunkSize};
    toolkit::Generation m_generation;
    // Mirrors of the published cells; the cells stop being written once disposal began,
    // since the container may be going away.
    bool m_isRecording = false;
    bool m_stopPending = false;
    std::optional<TranscriptionStartFailure> m_failure;
    bool m_captureRunning = false;
    bool m_nativeStartInFlight = false;
    toolkit::SharedFuture<void> m_lateStartCleanup;
    std::uint64_t m_lateStartCleanupId = 0;
};
