#pragma once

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
#include <stdexcept>

namespace host {

class CapturePermissions;
class MicrophoneCapture;
class SystemAudioCapture;

// The capture engine: records system audio (the default output's monitor, moving along when
// the default output changes, see SystemAudioCapture) or the microphone (MicrophoneCapture) and
// hands every buffer, converted to interleaved 16-bit PCM at the requested rate and channel count,
// to one handler on the main thread. All public members are used on the main thread.
class ScreenCaptureManager : public QObject {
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
    QCoro::Task<void> startMicrophoneCapture(CaptureConfiguration configuration);
    void reportFailure(const QString& stage, const QString& appCode, const NativeError& error);
    // Hands audio of either source to the handler.
    void deliver(const QByteArray& chunk);
    void microphoneStoppedWithError(const std::weak_ptr<CaptureStream>& which,
                                    const NativeError& error);
    // Tells that capture ended by itself once nothing is held any more.
    void notifyIfStopped();
    CaptureStream::FailureHandler
    microphoneFailureHandler(const std::shared_ptr<CaptureStream>& stream);

    AudioSampleHandler m_audioSampleHandler;
    std::unique_ptr<MicrophoneCapture> m_microphone;
    std::unique_ptr<SystemAudioCapture> m_systemAudio;
};

} // namespace host
