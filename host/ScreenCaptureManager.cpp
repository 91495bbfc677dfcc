#include "host/ScreenCaptureManager.h"

#include "host/HostLog.h"
#include "host/LogText.h"
#include "host/MicrophoneCapture.h"
#include "host/PostedWork.h"
#include "host/StreamStep.h"
#include "host/SystemAudioRecordings.h"
#include "toolkit/core/Errors.h"

#include <QCoreApplication>
#include <QPointer>

#include <optional>

namespace {
constexpr auto lcManager = &host::log::captureManager;

// Hands a finished microphone chunk to the main thread; the engine is looked at only there.
void postMicrophoneChunk(const QPointer<host::ScreenCaptureManager>& target, QByteArray chunk,
                         void (host::ScreenCaptureManager::*deliver)(const QByteArray&)) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, chunk = std::move(chunk), deliver] {
            if (target) {
                (target.data()->*deliver)(chunk);
            }
        },
        Qt::QueuedConnection);
}

// Counts a stop in flight for as long as it runs, unless the engine went away meanwhile.
class StopInFlight {
public:
    StopInFlight(QPointer<host::ScreenCaptureManager> owner, int& count)
        : m_owner(std::move(owner))
        , m_count(count) {
        ++m_count;
    }
    ~StopInFlight() {
        if (m_owner) {
            --m_count;
        }
    }
    StopInFlight(const StopInFlight&) = delete;
    StopInFlight& operator=(const StopInFlight&) = delete;

private:
    QPointer<host::ScreenCaptureManager> m_owner;
    int& m_count;
};

// After a suspension: a start cannot go on once the engine is gone.
void throwIfGone(const QPointer<host::ScreenCaptureManager>& self) {
    if (!self) {
        throw toolkit::StateError(QStringLiteral("capture engine gone"));
    }
}
} // namespace

namespace host {

ScreenCaptureManager::CaptureFailure::CaptureFailure(CaptureError error)
    : std::runtime_error(ScreenCaptureManager::description(error).toStdString())
    , m_error(error) {}

ScreenCaptureManager::ScreenCaptureManager(CaptureBackend& backend, CapturePermissions& permissions,
                                           Timeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_timeouts(timeouts)
    , m_microphone(std::make_unique<MicrophoneCapture>(backend, permissions, timeouts.streamStart,
                                                       timeouts.streamStop))
    , m_recordings(std::make_unique<SystemAudioRecordings>(
          backend,
          [this](const std::shared_ptr<CaptureStream>& stream) {
              return failureHandlerFor(stream);
          }))
    , m_follower(std::make_unique<DefaultOutputFollower>(
          backend, static_cast<DefaultOutputFollower::Recorder&>(*this), timeouts.streamStart)) {
    m_microphone->onNativeFailure = [this](const QString& stage, const QString& appCode,
                                           const NativeError& error) {
        reportFailure(stage, appCode, error);
    };
    m_recordings->onArrival = [this](std::uint64_t recording) {
        // The first audio of a recording on the new default output takes over.
        if (m_follower->isSuccessorRecording(recording)) {
            m_follower->handOver();
        }
    };
    m_recordings->onAudio = [this](const QByteArray& chunk) { deliver(chunk); };
    QPointer<DefaultOutputFollower> follower(m_follower.get());
    m_backend.setOutputsChangedHandler([follower] {
        if (follower) {
            follower->follow();
        }
    });
}

ScreenCaptureManager::ScreenCaptureManager(CaptureBackend& backend, CapturePermissions& permissions,
                                           QObject* parent)
    : ScreenCaptureManager(backend, permissions, Timeouts{}, parent) {}

ScreenCaptureManager::~ScreenCaptureManager() {
    m_backend.setOutputsChangedHandler({});
    m_follower->dropSuccessor();
    // The recordings let go of their streams as they go.
    m_recordings.reset();
}

QString ScreenCaptureManager::description(CaptureError error) {
    switch (error) {
    case CaptureError::noDisplayFound:
        return QStringLiteral("No display found for capture");
    case CaptureError::permissionDenied:
        return QStringLiteral("Screen recording permission denied");
    case CaptureError::configurationFailed:
        return QStringLiteral("Failed to configure capture stream");
    case CaptureError::streamCreationFailed:
        return QStringLiteral("Failed to create capture stream");
    case CaptureError::streamStartFailed:
        return QStringLiteral("Failed to start capture stream");
    case CaptureError::unsupportedConfiguration:
        return QStringLiteral("Unsupported capture configuration");
    case CaptureError::unsupportedMacOSVersion:
        return QStringLiteral("macOS version does not support audio capture");
    case CaptureError::microphonePermissionDenied:
        return QStringLiteral("Microphone permission denied");
    case CaptureError::microphoneConfigurationFailed:
        return QStringLiteral("Failed to configure microphone");
    case CaptureError::microphoneStartFailed:
        return QStringLiteral("Failed to start microphone recording");
    }
    return QString();
}

bool ScreenCaptureManager::isCaptureStopped() const {
    return !m_recordings->holdsAny() && !m_follower->hasSuccessor() && !m_microphone->isHeld();
}

void ScreenCaptureManager::setAudioSampleHandler(AudioSampleHandler handler) {
    m_audioSampleHandler = std::move(handler);
}

void ScreenCaptureManager::deliver(const QByteArray& chunk) {
    // Read when the chunk arrives, not when it was posted.
    if (m_audioSampleHandler) {
        m_audioSampleHandler(chunk);
    }
}

void ScreenCaptureManager::reportFailure(const QString& stage, const QString& appCode,
                                         const NativeError& error) {
    if (onNativeFailure) {
        onNativeFailure(stage, appCode, error);
    }
}

QCoro::Task<void> ScreenCaptureManager::startCapture(CaptureConfiguration configuration) {
    qCInfo(lcManager).noquote()
        << QStringLiteral("ScreenCaptureManager: Starting capture with config: "
                          "CaptureConfiguration(captureSystemAudio: %1, captureMicrophone: %2, "
                          "sampleRate: %3, channelCount: %4)")
               .arg(boolText(configuration.captureSystemAudio),
                    boolText(configuration.captureMicrophone))
               .arg(configuration.sampleRate)
               .arg(configuration.channelCount);
    if (!configuration.captureSystemAudio && !configuration.captureMicrophone) {
        throw CaptureFailure(CaptureError::unsupportedConfiguration);
    }
    // Rates and channel counts outside what a sound server and the converters handle are
    // refused up front, never passed on as a stream format.
    if (configuration.sampleRate < kMinSampleRate || configuration.sampleRate > kMaxSampleRate ||
        configuration.channelCount < 1 || configuration.channelCount > kMaxChannelCount) {
        qCWarning(lcManager).noquote()
            << QStringLiteral("ScreenCaptureManager: Refused sample rate %1 with %2 channels")
                   .arg(configuration.sampleRate)
                   .arg(configuration.channelCount);
        throw CaptureFailure(CaptureError::unsupportedConfiguration);
    }
    if (!isCaptureStopped()) {
        qCWarning(lcManager) << "ScreenCaptureManager: Start while capture is still held";
    }
    if (configuration.captureSystemAudio && configuration.captureMicrophone) {
        qCWarning(lcManager) << "ScreenCaptureManager: Both sources feed one stream";
    }
    if (configuration.captureSystemAudio) {
        co_await startScreenCapture(configuration);
    }
    if (configuration.captureMicrophone) {
        co_await startMicrophoneCapture(configuration);
    }
}

QCoro::Task<void> ScreenCaptureManager::startScreenCapture(CaptureConfiguration configuration) {
    QPointer<ScreenCaptureManager> self(this);
    std::vector<CaptureOutput> outputs;
    std::optional<NativeError> enumerationFailure;
    try {
        outputs = co_await m_backend.enumerateOutputs();
    } catch (const NativeError& error) {
        enumerationFailure = error;
    }
    throwIfGone(self);
    if (enumerationFailure) {
        reportFailure(QStringLiteral("enumeration"), QStringLiteral("CONFIGURATION_FAILED"),
                      *enumerationFailure);
        throw CaptureFailure(CaptureError::configurationFailed);
    }
    qCInfo(lcManager).noquote()
        << QStringLiteral("ScreenCaptureManager: Found %1 outputs").arg(outputs.size());
    if (outputs.empty()) {
        qCInfo(lcManager) << "ScreenCaptureManager: No outputs found";
        throw CaptureFailure(CaptureError::noDisplayFound);
    }
    const CaptureOutput& output = outputs.front();
    qCInfo(lcManager).noquote()
        << QStringLiteral("ScreenCaptureManager: Using output: %1").arg(output.name);
    qCInfo(lcManager).noquote()
        << QStringLiteral("ScreenCaptureManager: Audio config - Sample rate: %1, Channels: %2, "
                          "Microphone: %3")
               .arg(configuration.sampleRate)
               .arg(configuration.channelCount)
               .arg(boolText(configuration.captureMicrophone));

    const StreamRequest request{output.monitorSource, static_cast<double>(configuration.sampleRate),
                                static_cast<std::uint32_t>(configuration.channelCount),
                                QStringLiteral("System audio")};
    std::shared_ptr<CaptureStream> stream;
    std::uint64_t recording = 0;
    try {
        stream = m_recordings->make(request, recording, false);
    } catch (const NativeError& error) {
        reportFailure(QStringLiteral("create"), QStringLiteral("CONFIGURATION_FAILED"), error);
        throw CaptureFailure(CaptureError::configurationFailed);
    }
    m_recordings->hold(stream, request, recording);
    m_streamStopFailed = false;
    m_streamStarted = false;
    m_streamLost.reset();
    if (!stream) {
        qCInfo(lcManager) << "ScreenCaptureManager: Failed to create capture stream";
        throw CaptureFailure(CaptureError::streamCreationFailed);
    }
    qCInfo(lcManager) << "ScreenCaptureManager: Stream created successfully";
    qCInfo(lcManager) << "ScreenCaptureManager: Added audio output handler";

    const std::optional<NativeError> startFailure =
        co_await awaitStreamStep(stream->start(), m_timeouts.streamStart,
                                 QStringLiteral("Timed out starting the capture stream"));
    throwIfGone(self);
    if (startFailure) {
        reportFailure(QStringLiteral("start"), QStringLiteral("STREAM_START_FAILED"),
                      *startFailure);
        throw CaptureFailure(CaptureError::streamStartFailed);
    }
    m_streamStarted = true;
    qCInfo(lcManager) << "ScreenCaptureManager: Stream started successfully";
}

QCoro::Task<void> ScreenCaptureManager::startMicrophoneCapture(CaptureConfiguration configuration) {
    // Hands back the microphone's task instead of awaiting it here: GCC 12 destroys the
    // temporaries of a co_await expression twice when the awaited task fails.
    QPointer<ScreenCaptureManager> target(this);
    return m_microphone->start(
        configuration.sampleRate, configuration.channelCount,
        [target](QByteArray piece) {
            postMicrophoneChunk(target, std::move(piece), &ScreenCaptureManager::deliver);
        },
        [target](const std::shared_ptr<CaptureStream>& stream) {
            return target ? target->failureHandlerFor(stream) : CaptureStream::FailureHandler{};
        });
}

QCoro::Task<void> ScreenCaptureManager::stopCapture() {
    QPointer<ScreenCaptureManager> self(this);
    qCInfo(lcManager) << "ScreenCaptureManager: Stopping capture...";
    const StopInFlight stopping(self, m_stopsInFlight);
    m_follower->cancel();
    m_recordings->releaseRetiring();
    if (auto lost = std::exchange(m_streamLost, std::nullopt)) {
        reportFailure(QStringLiteral("stream"), QStringLiteral("CAPTURE_FAILED"), *lost);
    }
    const std::shared_ptr<CaptureStream> stream = m_recordings->held();
    const bool microphone = m_microphone->isHeld();
    if (microphone) {
        QByteArray rest = co_await m_microphone->stop();
        if (!self) {
            co_return;
        }
        if (!rest.isEmpty()) {
            postMicrophoneChunk(self, std::move(rest), &ScreenCaptureManager::deliver);
        }
    }
    if (stream) {
        co_await stopHeldStream(stream);
        if (!self) {
            co_return;
        }
    }
    if (microphone || stream) {
        // The last partial pieces reach the handler before the stop completes, so the
        // caller can still send them.
        co_await afterPostedWork();
    }
}

QCoro::Task<void> ScreenCaptureManager::stopHeldStream(std::shared_ptr<CaptureStream> stream) {
    QPointer<ScreenCaptureManager> self(this);
    const SystemAudioRecordings::Audio audio = m_recordings->heldAudio();
    if (m_streamStopFailed) {
        // The server refused this stream's stop before; a stream that cannot be stopped must
        // not block capture and every quit for the rest of the run, so let go of it here.
        stream->release();
        m_recordings->flushRest(audio);
        m_recordings->dropHeld();
        m_streamStopFailed = false;
        qCInfo(lcManager) << "ScreenCaptureManager: Released a stream whose stop had failed";
        co_return;
    }
    const std::optional<NativeError> failure =
        co_await awaitStreamStep(stream->stop(), m_timeouts.streamStop,
                                 QStringLiteral("Timed out stopping the capture stream"));
    if (!self) {
        co_return;
    }
    if (failure) {
        reportFailure(QStringLiteral("stop"), QStringLiteral("STOP_FAILED"), *failure);
        if (m_recordings->holds(stream)) {
            m_streamStopFailed = true;
        }
        throw *failure;
    }
    // The recording has ended: no block can add to its partial piece any more.
    m_recordings->flushRest(audio);
    if (m_recordings->holds(stream)) {
        m_recordings->dropHeld();
        m_streamStopFailed = false;
    }
    qCInfo(lcManager) << "ScreenCaptureManager: Capture stream stopped successfully";
}

CaptureStream::FailureHandler
ScreenCaptureManager::failureHandlerFor(const std::shared_ptr<CaptureStream>& stream) {
    QPointer<ScreenCaptureManager> target(this);
    std::weak_ptr<CaptureStream> which = stream;
    return [target, which](const NativeError& error) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, which, error] {
                if (target) {
                    target->streamStoppedWithError(which, error);
                }
            },
            Qt::QueuedConnection);
    };
}

void ScreenCaptureManager::streamStoppedWithError(const std::weak_ptr<CaptureStream>& which,
                                                  const NativeError& error) {
    const std::shared_ptr<CaptureStream> stream = which.lock();
    if (m_follower->isSuccessor(stream)) {
        // The new output went before its recording took over: the held one goes on.
        qCWarning(lcManager).noquote()
            << QStringLiteral("ScreenCaptureManager: Recording of %1 ended before it took over: %2")
                   .arg(m_follower->successorRequest().source, error.description());
        m_follower->dropSuccessor();
        return;
    }
    if (m_recordings->isRetiring(stream)) {
        // The replaced output went after its successor took over: nothing is lost.
        m_recordings->releaseRetiring();
        return;
    }
    if (m_recordings->holds(stream) && m_streamStarted && m_stopsInFlight == 0 && !m_streamLost) {
        // Its audio ends here: what it gathered goes out, and a successor cuts none of it.
        m_recordings->endAudio(m_recordings->heldAudio());
        // The output may have gone with the default moving to another one (headphones
        // unplugged): follow it before giving up.
        if (m_follower->hasSuccessor()) {
            m_follower->handOver();
            return;
        }
        m_streamLost = error;
        m_follower->follow();
        return;
    }
    reportFailure(QStringLiteral("stream"), QStringLiteral("CAPTURE_FAILED"), error);
    if (m_recordings->holds(stream)) {
        m_follower->dropSuccessor();
        m_recordings->dropHeld();
        m_streamStopFailed = false;
        m_streamLost.reset();
    } else if (m_microphone->holds(stream)) {
        // A lost microphone ends like a lost system-audio stream.
        m_microphone->drop();
    }
    if (isCaptureStopped() && onNativeStopped) {
        onNativeStopped();
    }
}

void ScreenCaptureManager::endHeldStream(const NativeError& error) {
    reportFailure(QStringLiteral("stream"), QStringLiteral("CAPTURE_FAILED"), error);
    m_follower->dropSuccessor();
    m_recordings->releaseRetiring();
    m_recordings->dropHeld();
    m_streamStopFailed = false;
    m_streamLost.reset();
    if (isCaptureStopped() && onNativeStopped) {
        onNativeStopped();
    }
}

std::shared_ptr<CaptureStream> ScreenCaptureManager::heldStream() const {
    return m_recordings->held();
}

const StreamRequest& ScreenCaptureManager::heldRequest() const {
    return m_recordings->heldRequest();
}

std::shared_ptr<CaptureStream> ScreenCaptureManager::createRecording(const StreamRequest& request,
                                                                     std::uint64_t& recording) {
    return m_recordings->make(request, recording, true);
}

bool ScreenCaptureManager::mayFollow() const {
    return m_recordings->held() && m_streamStarted && m_stopsInFlight == 0;
}

void ScreenCaptureManager::followingEnded() {
    // A held recording that died and found no other output to move to ends capture.
    if (m_streamLost && m_stopsInFlight == 0) {
        endHeldStream(*std::exchange(m_streamLost, std::nullopt));
    }
}

void ScreenCaptureManager::takeOver(std::shared_ptr<CaptureStream> stream,
                                    const StreamRequest& request, std::uint64_t recording) {
    m_recordings->takeOver(std::move(stream), request, recording);
    m_streamStopFailed = false;
    m_streamLost.reset();
    qCInfo(lcManager).noquote()
        << QStringLiteral("ScreenCaptureManager: Recording moved to %1").arg(request.source);
}

} // namespace host
