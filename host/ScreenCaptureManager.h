#pragma once

#include "host/DefaultOutputFollower.h"
#include "host/platform/CaptureBackend.h"
#include "host/platform/NativeError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace host {

class CapturePermissions;
class MicrophoneCapture;
class SystemAudioRecordings;

// The capture engine: records system audio (the default output's monitor, moving along when
// the default output changes, see DefaultOutputFollower and SystemAudioRecordings) or the
// microphone (MicrophoneCapture) and hands every buffer, converted to interleaved 16-bit PCM at
// the requested rate and channel count, to one handler on the main thread. All public members
// are used on the main thread.
class ScreenCaptureManager : public QObject, private DefaultOutputFollower::Recorder {
    Q_OBJECT
public:
    struct CaptureConfiguration {
        bool captureSystemAudio = false;
        bool captureMicrophone = false;
        std::int64_t sampleRate = 16000;
        std::int64_t channelCount = 1;
    };

    enum class CaptureError {
        noDisplayFound,
        permissionDenied,
        configurationFailed,
        streamCreationFailed,
        streamStartFailed,
        unsupportedConfiguration,
        unsupportedMacOSVersion,
        microphonePermissionDenied,
        microphoneConfigurationFailed,
        microphoneStartFailed,
    };

    // The engine's own start failure; its case is its whole content.
    class CaptureFailure : public std::runtime_error {
    public:
        explicit CaptureFailure(CaptureError error);
        CaptureError error() const { return m_error; }

    private:
        CaptureError m_error;
    };

    using NativeFailureHandler =
        std::function<void(const QString& stage, const QString& appCode, const NativeError& error)>;
    using AudioSampleHandler = std::function<void(const QByteArray& pcm)>;

    struct Timeouts {
        std::chrono::milliseconds streamStart{10000};
        std::chrono::milliseconds streamStop{5000};
    };

    // Accepted request ranges; anything else is an unsupported configuration.
    static constexpr std::int64_t kMinSampleRate = 8000;
    static constexpr std::int64_t kMaxSampleRate = 192000;
    static constexpr std::int64_t kMaxChannelCount = 8;

    ScreenCaptureManager(CaptureBackend& backend, CapturePermissions& permissions,
                         Timeouts timeouts, QObject* parent = nullptr);
    ScreenCaptureManager(CaptureBackend& backend, CapturePermissions& permissions,
                         QObject* parent = nullptr);
    ~ScreenCaptureManager() override;

    static QString description(CaptureError error);

    void setAudioSampleHandler(AudioSampleHandler handler);
    bool isCaptureStopped() const;

    // Completes once capture runs; fails with CaptureFailure (or, rarely, another error).
    QCoro::Task<void> startCapture(CaptureConfiguration configuration);
    // Completes once nothing is held; fails with NativeError when the stream's stop fails.
    QCoro::Task<void> stopCapture();

    NativeFailureHandler onNativeFailure;
    std::function<void()> onNativeStopped;

private:
    QCoro::Task<void> startScreenCapture(CaptureConfiguration configuration);
    QCoro::Task<void> startMicrophoneCapture(CaptureConfiguration configuration);
    // Stops the held system-audio stream and hands over its last partial piece.
    QCoro::Task<void> stopHeldStream(std::shared_ptr<CaptureStream> stream);
    void reportFailure(const QString& stage, const QString& appCode, const NativeError& error);
    // Hands audio of either source to the handler.
    void deliver(const QByteArray& chunk);
    void streamStoppedWithError(const std::weak_ptr<CaptureStream>& which,
                                const NativeError& error);
    void endHeldStream(const NativeError& error);
    CaptureStream::FailureHandler failureHandlerFor(const std::shared_ptr<CaptureStream>& stream);

    // The recording as the follower sees it.
    bool mayFollow() const override;
    bool isStopping() const override { return m_stopsInFlight > 0; }
    std::shared_ptr<CaptureStream> heldStream() const override;
    const StreamRequest& heldRequest() const override;
    std::shared_ptr<CaptureStream> createRecording(const StreamRequest& request,
                                                   std::uint64_t& recording) override;
    void takeOver(std::shared_ptr<CaptureStream> stream, const StreamRequest& request,
                  std::uint64_t recording) override;
    void endHeld(const NativeError& error) override { endHeldStream(error); }
    void followingEnded() override;

    CaptureBackend& m_backend;
    Timeouts m_timeouts;
    std::unique_ptr<MicrophoneCapture> m_microphone;
    std::unique_ptr<SystemAudioRecordings> m_recordings;
    bool m_streamStopFailed = false;
    bool m_streamStarted = false;
    // Set while the held recording is dead and the default output is looked up once more.
    std::optional<NativeError> m_streamLost;
    int m_stopsInFlight = 0;
    AudioSampleHandler m_audioSampleHandler;
    // Declared last: destroyed first, while what it reaches is still whole.
    std::unique_ptr<DefaultOutputFollower> m_follower;
};

} // namespace host
