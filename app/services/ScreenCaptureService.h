#pragma once

#include "toolkit/channels/EventChannel.h"
#include "toolkit/channels/MethodChannel.h"

#include <QByteArray>
#include <QCborValue>
#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <variant>

namespace toolkit {
class BinaryMessenger;
}

// The library's end of the host's capture channels: start and stop the host's capture, ask
// about and for the recording permissions, and listen to the captured PCM.
class ScreenCaptureService {
public:
    static inline const QString kMethodChannelName = QStringLiteral("screen_capture_method");
    static inline const QString kEventChannelName = QStringLiteral("screen_capture_audio_stream");
    static constexpr int kSampleRate = 16000;
    static constexpr int kChannelCount = 1;

    using BufferHandler = std::function<void(const QByteArray&)>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    explicit ScreenCaptureService(toolkit::BinaryMessenger& messenger);

    // Completes once the host captures; a channel error passes unchanged.
    QCoro::Task<void> startAudioCapture(bool captureMicrophone, bool captureSystemAudio);
    // Any failure becomes a plain error "Failed to stop audio capture: …".
    QCoro::Task<void> stopAudioCapture();
    // Each answers the host's boolean; any other reply is a FormatError.
    QCoro::Task<bool> checkPermissions();
    QCoro::Task<bool> requestPermissions();
    QCoro::Task<bool> checkMicrophonePermissions();
    QCoro::Task<bool> requestMicrophonePermissions();

    // Listens to the captured audio until the subscription goes away. A value that is not
    // PCM reaches onError instead.
    std::unique_ptr<toolkit::EventSubscription> listenAudio(BufferHandler onBuffer,
                                                            ErrorHandler onError);

    // The PCM an event carries: a byte buffer as it is, a list of byte values copied; for
    // anything else the error text.
    static std::variant<QByteArray, QString> audioFromEvent(const QCborValue& event);

private:
    QCoro::Task<bool> askBoolean(QString method);

    toolkit::MethodChannel m_method;
    toolkit::EventChannel m_events;
};
