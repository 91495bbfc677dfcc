#pragma once

#include "host/DefaultOutputFollower.h"
#include "host/platform/CaptureBackend.h"
#include "host/platform/NativeError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace host {

class SystemAudioRecordings;

// The capture engine's system-audio path: records the default output's monitor, moves along
// when the default output changes (DefaultOutputFollower) and, when the recording dies, looks
// for another output before giving up. Its recordings and their audio are kept by
// SystemAudioRecordings. Main thread only.
class SystemAudioCapture : public QObject, private DefaultOutputFollower::Recorder {
    Q_OBJECT
public:
    using NativeFailureHandler =
        std::function<void(const QString& stage, const QString& appCode, const NativeError& error)>;
    using AudioHandler = std::function<void(const QByteArray& pcm)>;

    // Marks a stop of the capture in flight for as long as it lives: the recording does not
    // move meanwhile, and a recording that dies is not looked after.
    class Stopping {
    public:
        explicit Stopping(SystemAudioCapture& capture);
        ~Stopping();
        Stopping(const Stopping&) = delete;
        Stopping& operator=(const Stopping&) = delete;

    private:
        QPointer<SystemAudioCapture> m_capture;
    };

    SystemAudioCapture(CaptureBackend& backend, std::chrono::milliseconds startBound,
                       std::chrono::milliseconds stopBound, QObject* parent = nullptr);
    ~SystemAudioCapture() override;

    // Nothing is held: no recording, none replaced, none about to take over.
    bool isIdle() const;

    // Completes once the recording runs; fails with ScreenCaptureManager::CaptureFailure (or,
    // rarely, another error). `withMicrophone` is only logged.
    QCoro::Task<void> start(std::int64_t sampleRate, std::int64_t channelCount,
                            bool withMicrophone);
    // The first step of a stop: no further move, the replaced recording goes and the failure
    // of a recording that died is reported. Answers the held stream, if any.
    std::shared_ptr<CaptureStream> beginStop();
    // Stops the held `stream` and hands over its last partial piece; fails with NativeError
    // when the stream's stop fails.
    QCoro::Task<void> stop(std::shared_ptr<CaptureStream> stream);

    NativeFailureHandler onNativeFailure;
    // The held recording ended by itself and nothing took over.
    std::function<void()> onEnded;
    // Gets the audio of the recordings, in order.
    AudioHandler onAudio;

private:
    void reportFailure(const QString& stage, const QString& appCode, const NativeError& error);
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
    std::chrono::milliseconds m_startBound;
    std::chrono::milliseconds m_stopBound;
    std::unique_ptr<SystemAudioRecordings> m_recordings;
    bool m_streamStopFailed = false;
    bool m_streamStarted = false;
    // Set while the held recording is dead and the default output is looked up once more.
    std::optional<NativeError> m_streamLost;
    int m_stopsInFlight = 0;
    // Declared last: destroyed first, while what it reaches is still whole.
    std::unique_ptr<DefaultOutputFollower> m_follower;
};

} // namespace host
