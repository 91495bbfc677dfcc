#pragma once

#include "host/ScreenCaptureManager.h"
#include "toolkit/channels/EventChannel.h"
#include "toolkit/channels/MethodChannel.h"

#include <QCborValue>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>

namespace toolkit {
class BinaryMessenger;
class EventSink;
} // namespace toolkit

namespace host {

class AppIdentityChannel;
class CaptureBackend;
class CapturePermissions;
class NativeUpdateSafetyGate;

// The host end of the capture channels: screen_capture_method (start, stop, permissions)
// and screen_capture_audio_stream (PCM buffers). Refuses a start that would overlap an
// unfinished start or stop, or that the update safety gate forbids; tells the gate when a
// capture begins and when everything has stopped; forwards native failures to the identity
// channel's failure record. Main thread only.
class ScreenCaptureChannel : public QObject {
    Q_OBJECT
public:
    static inline const QString kMethodChannelName = QStringLiteral("screen_capture_method");
    static inline const QString kEventChannelName = QStringLiteral("screen_capture_audio_stream");

    // Creates both channels on `messenger`, the capture engine over `backend`, and wires the
    // gate's stop probe and the engine's callbacks.
    static std::unique_ptr<ScreenCaptureChannel>
    registerWith(toolkit::BinaryMessenger& messenger, NativeUpdateSafetyGate* gate,
                 AppIdentityChannel* identity, CaptureBackend& backend,
                 CapturePermissions& permissions,
                 ScreenCaptureManager::Timeouts timeouts = ScreenCaptureManager::Timeouts{});
    ~ScreenCaptureChannel() override;

    // No start or stop in flight and the engine holds nothing. Also the gate's stop probe.
    bool captureStopped() const;

    std::int64_t startingTasks() const { return m_startingTasks; }
    std::int64_t stoppingTasks() const { return m_stoppingTasks; }
    std::int64_t attemptId() const { return m_attemptId; }
    ScreenCaptureManager* captureManager() const { return m_captureManager.get(); }

private:
    class AudioStreamHandler;

    ScreenCaptureChannel(toolkit::BinaryMessenger& messenger, CapturePermissions& permissions);

    QCoro::Task<QCborValue> handle(toolkit::MethodCall call);
    QCoro::Task<QCborValue> handleStartCapture(QCborValue arguments);
    QCoro::Task<QCborValue> handleStopCapture();
    QCoro::Task<QCborValue> handleRequestMicrophone();
    void completeTask(std::int64_t ScreenCaptureChannel::*counter);
    void sendAudio(const QByteArray& pcm);

    std::unique_ptr<ScreenCaptureManager> m_captureManager;
    std::shared_ptr<toolkit::EventSink> m_eventSink;
    NativeUpdateSafetyGate* m_gate = nullptr;
    AppIdentityChannel* m_identity = nullptr;
    CapturePermissions& m_permissions;
    std::int64_t m_startingTasks = 0;
    std::int64_t m_stoppingTasks = 0;
    std::int64_t m_attemptId = 0;
    toolkit::MethodChannel m_methodChannel;
    toolkit::EventChannel m_eventChannel;
};

} // namespace host
