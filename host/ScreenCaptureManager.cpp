/*
 * Runs capture as two halves, system audio and microphone, and joins them at a single audio
 * handler and a single failure handler. startCapture() refuses a bad configuration, then starts
 * the wanted halves one after the other, system audio first. Microphone pieces are posted to the
 * main thread and system audio arrives through a callback; both end in deliver(). stopCapture()
 * marks the stop, ends the microphone, then the system-audio stream, and finally lets posted audio
 * drain. When a half ends by itself, notifyIfStopped() speaks up only once the other half holds
 * nothing either.
 */
#include "host/ScreenCaptureManager.h"

#include "host/HostLog.h"
#include "host/LogText.h"
#include "host/MicrophoneCapture.h"
#include "host/PostedWork.h"
#include "host/SystemAudioCapture.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
constexpr auto lcManager = &host::log::captureManager;

// Hands a finished microphone chunk to the main thread; the engine is looked at only there.
void postMicrophoneChunk(const QPointer<host::ScreenCaptureManager>& target, QByteArray chunk,
                         void (host::ScreenCaptureManager::*deliver)(const QByteArray&)) {
    // The application object is the context, so the call runs on its thread whichever thread posts
    // it. Queueing even from the main thread keeps the order: with A and B already posted, a last
    // piece C still arrives third.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, chunk = std::move(chunk), deliver] {
            if (target) {
                (target.data()->*deliver)(chunk);
            }
        },
        Qt::QueuedConnection);
}

} // namespace

namespace host {

// what() carries the same text as description(), so a handler that knows only std::exception still
// gets a readable message.
ScreenCaptureManager::CaptureFailure::CaptureFailure(CaptureError error)
    : std::runtime_error(ScreenCaptureManager::description(error).toStdString())
    , m_error(error) {}

ScreenCaptureManager::ScreenCaptureManager(CaptureBackend& backend, CapturePermissions& permissions,
                                           Timeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_microphone(std::make_unique<MicrophoneCapture>(backend, permissions, timeouts.streamStart,
                                                       timeouts.streamStop))
    , m_systemAudio(std::make_unique<SystemAudioCapture>(backend, timeouts.streamStart,
                                                         timeouts.streamStop)) {
    // Both halves share this forwarder. It looks up onNativeFailure at the time of the failure, so
    // that handler may be set or replaced after construction.
    const auto report = [this](const QString& stage, const QString& appCode,
                               const NativeError& error) { reportFailure(stage, appCode, error); };
    m_microphone->onNativeFailure = report;
    m_systemAudio->onNativeFailure = report;
    // System audio may end while the microphone still records, so its end is only a reason to
    // check, not yet the end of capture.
    m_systemAudio->onEnded = [this] { notifyIfStopped(); };
    m_systemAudio->onAudio = [this](const QByteArray& chunk) { deliver(chunk); };
}

// Uses the defaults of Timeouts: 10000 ms for a stream's start and 5000 ms for its stop.
ScreenCaptureManager::ScreenCaptureManager(CaptureBackend& backend, CapturePermissions& permissions,
                                           QObject* parent)
    : ScreenCaptureManager(backend, permissions, Timeouts{}, parent) {}

// Defined here because the header only forward-declares the two halves, and unique_ptr needs their
// complete types to destroy them.
ScreenCaptureManager::~ScreenCaptureManager() = default;

QString ScreenCaptureManager::description(CaptureError error) {
    // No default label, so compilers can warn when a new CaptureError has no text here.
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
    // Reached only by a value that is none of the enumerators.
    return QString();
}

bool ScreenCaptureManager::isCaptureStopped() const {
    return m_systemAudio->isIdle() && !m_microphone->isHeld();
}

// Takes effect for chunks already queued too: they go to the new handler, or are dropped if it is
// empty.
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
    // The coroutine throws into its task, so callers see this failure when they await it, not at
    // the call.
    if (!configuration.captureSystemAudio && !configuration.captureMicrophone) {
        throw CaptureFailure(CaptureError::unsupportedConfiguration);
    }
    // Rates and channel counts outside what a sound server and the converters handle are
    // refused up front, never passed on as a stream format.
    if (configuration.sampleRate < kMinSampleRate || configuration.sampleRate > kMaxSampleRate ||
        configuration.channelCount < 1 || configuration.channelCount > kMaxChannelCount) {
        // The check runs on the 64-bit values, before the channel count is narrowed to 32 bits for
        // the stream: 4294967297 channels would otherwise turn into 1. The limits themselves are
        // accepted, so 8000 passes and 7999 does not.
        qCWarning(lcManager).noquote()
            << QStringLiteral("ScreenCaptureManager: Refused sample rate %1 with %2 channels")
                   .arg(configuration.sampleRate)
                   .arg(configuration.channelCount);
        throw CaptureFailure(CaptureError::unsupportedConfiguration);
    }
    if (!isCaptureStopped()) {
        qCWarning(lcManager) << "ScreenCaptureManager: Start while capture is still held";
    }
    // Nothing mixes the two here: the handler gets chunks of either source in turn, with no mark
    // of where they came from.
    if (configuration.captureSystemAudio && configuration.captureMicrophone) {
        qCWarning(lcManager) << "ScreenCaptureManager: Both sources feed one stream";
    }
    // A failure here leaves the microphone untouched. If the engine is destroyed during the wait,
    // this start throws, so the code below never runs on a dead object.
    if (configuration.captureSystemAudio) {
        co_await m_systemAudio->start(configuration.sampleRate, configuration.channelCount,
                                      configuration.captureMicrophone);
    }
    if (configuration.captureMicrophone) {
        co_await startMicrophoneCapture(configuration);
    }
}

QCoro::Task<void> ScreenCaptureManager::startMicrophoneCapture(CaptureConfiguration configuration) {
    // Hands back the microphone's task instead of awaiting it here: GCC 12 destroys the
    // temporaries of a co_await expression twice when the awaited task fails.
    QPointer<ScreenCaptureManager> target(this);
    // Both callbacks hold the guarded pointer instead of this, as they can outlive the engine.
    // Once it is gone, pieces are dropped on the main thread and the stream gets an empty failure
    // handler.
    return m_microphone->start(
        configuration.sampleRate, configuration.channelCount,
        [target](QByteArray piece) {
            postMicrophoneChunk(target, std::move(piece), &ScreenCaptureManager::deliver);
        },
        [target](const std::shared_ptr<CaptureStream>& stream) {
            return target ? target->microphoneFailureHandler(stream)
                          : CaptureStream::FailureHandler{};
        });
}

QCoro::Task<void> ScreenCaptureManager::stopCapture() {
    QPointer<ScreenCaptureManager> self(this);
    qCInfo(lcManager) << "ScreenCaptureManager: Stopping capture...";
    // Lives until the coroutine ends, also by an exception. It must exist before the first wait,
    // or the follower could swap the held stream while it is being stopped.
    const SystemAudioCapture::Stopping stopping(*m_systemAudio);
    const std::shared_ptr<CaptureStream> stream = m_systemAudio->beginStop();
    // Remembered now, because the decision at the end still needs it after the microphone has been
    // let go.
    const bool microphone = m_microphone->isHeld();
    if (microphone) {
        QByteArray rest = co_await m_microphone->stop();
        // The engine can be destroyed during any wait, so members are off limits until this check
        // has passed.
        if (!self) {
            co_return;
        }
        // Posted rather than delivered directly, so it cannot overtake pieces still waiting in the
        // event queue.
        if (!rest.isEmpty()) {
            postMicrophoneChunk(self, std::move(rest), &ScreenCaptureManager::deliver);
        }
    }
    // Null when no system audio is held. A failed stop throws out of here, and the final wait is
    // then skipped.
    if (stream) {
        co_await m_systemAudio->stop(stream);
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

CaptureStream::FailureHandler
ScreenCaptureManager::microphoneFailureHandler(const std::shared_ptr<CaptureStream>& stream) {
    return failureOnMainThread(this, stream, &ScreenCaptureManager::microphoneStoppedWithError);
}

void ScreenCaptureManager::microphoneStoppedWithError(const std::weak_ptr<CaptureStream>& which,
                                                      const NativeError& error) {
    reportFailure(QStringLiteral("stream"), QStringLiteral("CAPTURE_FAILED"), error);
    // The failure may arrive after this stream was let go or replaced; only the stream still held
    // is dropped.
    if (const std::shared_ptr<CaptureStream> stream = which.lock(); m_microphone->holds(stream)) {
        // A lost microphone ends like a lost system-audio stream.
        m_microphone->drop();
    }
    notifyIfStopped();
}

// If system audio dies while the microphone is held, nothing is sent; losing the microphone later
// sends it. The handler is called last, after the state has been cleared.
void ScreenCaptureManager::notifyIfStopped() {
    if (isCaptureStopped() && onNativeStopped) {
        onNativeStopped();
    }
}

} // namespace host
