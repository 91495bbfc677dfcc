/*
 * Answers the capture method calls and passes the engine's PCM to the event channel's current
 * listener. registerWith() wires the parts through QPointers, so a callback can tell when the
 * channel is gone. A start passes the argument check, the overlap check and the gate, in that
 * order, before it is counted in m_startingTasks; a stop is counted in m_stoppingTasks.
 * completeTask() lowers the count when the coroutine ends, and the gate hears captureDidStop()
 * once both counts are zero and the engine holds nothing.
 */
#include "host/ScreenCaptureChannel.h"

#include "host/AppIdentityChannel.h"
#include "host/HostLog.h"
#include "host/LogText.h"
#include "host/NativeUpdateSafetyGate.h"
#include "host/PostedWork.h"
#include "host/platform/CapturePermissions.h"
#include "toolkit/channels/EventSink.h"
#include "toolkit/channels/StreamHandler.h"
#include "toolkit/core/Errors.h"

#include <QCborMap>

namespace {
constexpr auto lcChannel = &host::log::captureChannel;

// Gives the code string that the method caller receives for an engine error. The switch has no
// default, so a compiler can warn about an unlisted enumerator; the final return answers for a
// value outside the list.
QString codeOf(host::ScreenCaptureManager::CaptureError error) {
    using E = host::ScreenCaptureManager::CaptureError;
    switch (error) {
    case E::noDisplayFound:
        return QStringLiteral("NO_DISPLAY");
    case E::permissionDenied:
        return QStringLiteral("PERMISSION_DENIED");
    case E::configurationFailed:
        return QStringLiteral("CONFIGURATION_FAILED");
    case E::streamCreationFailed:
        return QStringLiteral("STREAM_CREATION_FAILED");
    case E::streamStartFailed:
        return QStringLiteral("STREAM_START_FAILED");
    case E::unsupportedConfiguration:
        return QStringLiteral("UNSUPPORTED_CONFIGURATION");
    case E::unsupportedMacOSVersion:
        return QStringLiteral("UNSUPPORTED_MACOS_VERSION");
    case E::microphonePermissionDenied:
        return QStringLiteral("MICROPHONE_PERMISSION_DENIED");
    case E::microphoneConfigurationFailed:
        return QStringLiteral("MICROPHONE_CONFIGURATION_FAILED");
    case E::microphoneStartFailed:
        return QStringLiteral("MICROPHONE_START_FAILED");
    }
    return QStringLiteral("CAPTURE_FAILED");
}

// Runs at scope exit, on every path out of a task.
template <typename F> class ScopeExit {
public:
    explicit ScopeExit(F f)
        : m_f(std::move(f)) {}
    // Destructors are noexcept by default, so the callable must not throw: an exception leaving it
    // would terminate the process.
    ~ScopeExit() { m_f(); }
    // A copy would run the callable a second time, which here would lower a task count twice.
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F m_f;
};

} // namespace

namespace host {

// Keeps m_eventSink in step with the listener: onListen stores the sink, replacing an earlier one,
// and onCancel clears it, after which sendAudio() drops what arrives. It is handed over as a
// shared_ptr and so reaches the channel through a QPointer instead of relying on it being alive.
// Both methods answer nullopt, meaning no error, even when the channel is gone.
class ScreenCaptureChannel::AudioStreamHandler final : public toolkit::StreamHandler {
public:
    explicit AudioStreamHandler(ScreenCaptureChannel* channel)
        : m_channel(channel) {}

    std::optional<toolkit::ChannelError>
    onListen(const QCborValue&, std::shared_ptr<toolkit::EventSink> sink) override {
        if (m_channel) {
            qCInfo(lcChannel) << "ScreenCaptureChannel: Audio stream listener attached";
            m_channel->m_eventSink = std::move(sink);
        }
        return std::nullopt;
    }
    std::optional<toolkit::ChannelError> onCancel(const QCborValue&) override {
        if (m_channel) {
            qCInfo(lcChannel) << "ScreenCaptureChannel: Audio stream listener detached";
            m_channel->m_eventSink.reset();
        }
        return std::nullopt;
    }

private:
    QPointer<ScreenCaptureChannel> m_channel;
};

ScreenCaptureChannel::ScreenCaptureChannel(toolkit::BinaryMessenger& messenger,
                                           CapturePermissions& permissions)
    : m_permissions(permissions)
    , m_methodChannel(messenger, kMethodChannelName)
    , m_eventChannel(messenger, kEventChannelName) {}

// Members are destroyed in reverse order of declaration, so the event and method channels go
// before the capture engine.
ScreenCaptureChannel::~ScreenCaptureChannel() = default;

std::unique_ptr<ScreenCaptureChannel>
ScreenCaptureChannel::registerWith(toolkit::BinaryMessenger& messenger,
                                   NativeUpdateSafetyGate* gate, AppIdentityChannel* identity,
                                   CaptureBackend& backend, CapturePermissions& permissions,
                                   ScreenCaptureManager::Timeouts timeouts) {
    // std::make_unique cannot reach the private constructor, hence the plain new. The object is
    // incomplete until the engine is set further down; the call handlers check for that.
    std::unique_ptr<ScreenCaptureChannel> channel(new ScreenCaptureChannel(messenger, permissions));
    channel->m_gate = gate;
    channel->m_identity = identity;
    QPointer<ScreenCaptureChannel> weak(channel.get());
    if (gate) {
        // Once the channel is gone the probe answers false, so the gate grants no permit from then
        // on.
        gate->configureNativeCaptureProbe([weak] { return weak && weak->captureStopped(); });
    }
    channel->m_methodChannel.setMethodCallHandler(
        [weak](toolkit::MethodCall call) -> QCoro::Task<QCborValue> {
            // Copied before the first suspension: the lambda may be gone by the next one.
            QPointer<ScreenCaptureChannel> channel = weak;
            if (!channel) {
                throw toolkit::MissingPluginError(call.method);
            }
            co_return co_await channel->handle(std::move(call));
        });
    channel->m_eventChannel.setStreamHandler(std::make_shared<AudioStreamHandler>(channel.get()));

    qCInfo(lcChannel) << "ScreenCaptureChannel: Initializing ScreenCaptureManager";
    channel->m_captureManager =
        std::make_unique<ScreenCaptureManager>(backend, permissions, timeouts);
    ScreenCaptureManager& engine = *channel->m_captureManager;
    // The attempt number is read when the failure arrives, so a failure is filed under the latest
    // start. The identity pointer is raw: its object must live at least as long as the engine can
    // report.
    engine.onNativeFailure = [weak, identity](const QString& stage, const QString& appCode,
                                              const NativeError& error) {
        if (weak && identity) {
            identity->recordFailure(weak->m_attemptId, stage, appCode, error);
        }
    };
    // Covers a capture that ends by itself, when no task is there to tell the gate. During a start
    // or stop captureStopped() is false because that task is still counted, and completeTask()
    // reports later instead.
    engine.onNativeStopped = [weak] {
        if (weak && weak->captureStopped() && weak->m_gate) {
            weak->m_gate->captureDidStop();
        }
    };
    // The engine already calls this on the main thread, in order: straight to the sink.
    engine.setAudioSampleHandler([weak](const QByteArray& pcm) {
        if (weak) {
            weak->sendAudio(pcm);
        }
    });
    qCInfo(lcChannel) << "ScreenCaptureChannel: ScreenCaptureManager initialized successfully";
    return channel;
}

bool ScreenCaptureChannel::captureStopped() const {
    // A task counts until its coroutine ends, so this stays false during a failed start's cleanup
    // even if the engine is already empty. Without an engine the answer is false too.
    return m_startingTasks == 0 && m_stoppingTasks == 0 && m_captureManager &&
           m_captureManager->isCaptureStopped();
}

void ScreenCaptureChannel::sendAudio(const QByteArray& pcm) {
    // Audio that arrives while nobody listens is dropped, not queued.
    if (m_eventSink) {
        m_eventSink->success(QCborValue(pcm));
    }
}

void ScreenCaptureChannel::completeTask(std::int64_t ScreenCaptureChannel::*counter) {
    // Lowered first because captureStopped() reads both counts. If a start and a stop overlap, the
    // first to end sees the other's count at 1 and stays quiet, and the last one reports. A start
    // that succeeded leaves the engine holding streams, so it reports nothing.
    this->*counter -= 1;
    if (captureStopped() && m_gate) {
        m_gate->captureDidStop();
    }
}

QCoro::Task<QCborValue> ScreenCaptureChannel::handle(toolkit::MethodCall call) {
    qCInfo(lcChannel).noquote() << QStringLiteral("ScreenCaptureChannel: Received method call: ") +
                                       call.method;
    if (call.method == QLatin1String("startCapture")) {
        co_return co_await handleStartCapture(std::move(call.arguments));
    }
    if (call.method == QLatin1String("stopCapture")) {
        co_return co_await handleStopCapture();
    }
    if (call.method == QLatin1String("checkPermissions")) {
        qCInfo(lcChannel) << "ScreenCaptureChannel: Checking screen recording permissions...";
        const bool allowed = m_permissions.screenCapturePreflight();
        qCInfo(lcChannel).noquote()
            << QStringLiteral("ScreenCaptureChannel: Screen recording permission: ") +
                   boolText(allowed);
        co_return QCborValue(allowed);
    }
    if (call.method == QLatin1String("requestPermissions")) {
        qCInfo(lcChannel) << "ScreenCaptureChannel: Requesting screen capture permissions...";
        const bool granted = m_permissions.requestScreenCapture();
        qCInfo(lcChannel).noquote()
            << QStringLiteral("ScreenCaptureChannel: Permission request result: ") +
                   boolText(granted);
        co_return QCborValue(granted);
    }
    if (call.method == QLatin1String("checkMicrophonePermissions")) {
        qCInfo(lcChannel) << "ScreenCaptureChannel: Checking microphone permissions...";
        const MicrophoneAuthorization status = m_permissions.microphoneStatus();
        // An undetermined status also answers false, so the reply alone does not tell a refusal
        // from a question that was never asked.
        const bool authorized = status == MicrophoneAuthorization::authorized;
        qCInfo(lcChannel).noquote()
            << QStringLiteral("ScreenCaptureChannel: Microphone permission status: %1, "
                              "hasPermission: %2")
                   .arg(static_cast<int>(status))
                   .arg(boolText(authorized));
        co_return QCborValue(authorized);
    }
    if (call.method == QLatin1String("requestMicrophonePermissions")) {
        co_return co_await handleRequestMicrophone();
    }
    qCInfo(lcChannel).noquote() << QStringLiteral(
                                       "ScreenCaptureChannel: Method not implemented: ") +
                                       call.method;
    throw toolkit::MissingPluginError(call.method);
}

QCoro::Task<QCborValue> ScreenCaptureChannel::handleRequestMicrophone() {
    qCInfo(lcChannel) << "ScreenCaptureChannel: Requesting microphone permissions...";
    // Only locals are used after this suspension, so no QPointer guard is needed; one would be if
    // a member were read below.
    const bool granted = co_await m_permissions.requestMicrophone();
    qCInfo(lcChannel).noquote()
        << QStringLiteral("ScreenCaptureChannel: Microphone permission request result: ") +
               boolText(granted);
    co_return QCborValue(granted);
}

QCoro::Task<QCborValue> ScreenCaptureChannel::handleStartCapture(QCborValue arguments) {
    if (!m_captureManager) {
        qCInfo(lcChannel) << "ScreenCaptureChannel: ScreenCaptureManager not initialized";
        throw toolkit::ChannelError(QStringLiteral("NOT_INITIALIZED"),
                                    QStringLiteral("ScreenCaptureManager not initialized"));
    }
    // One key that is not a string refuses the whole map. An empty map passes and takes the
    // default for every setting.
    bool stringKeys = arguments.isMap();
    if (stringKeys) {
        const QCborMap map = arguments.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            stringKeys = stringKeys && it.key().isString();
        }
    }
    if (!stringKeys) {
        qCInfo(lcChannel).noquote() << QStringLiteral("ScreenCaptureChannel: Invalid arguments: ") +
                                           arguments.toDiagnosticNotation();
        throw toolkit::ChannelError(QStringLiteral("INVALID_ARGUMENTS"),
                                    QStringLiteral("Invalid arguments"));
    }
    // A missing or mistyped key takes its default; text never reads as a flag or a number.
    const QCborMap map = arguments.toMap();
    auto flag = [&](const char* key) {
        const QCborValue value = map.value(QLatin1String(key));
        return value.isBool() ? value.toBool() : false;
    };
    // A CBOR double is not an integer here: a sampleRate sent as 48000.0 falls back to 16000,
    // while 48000 is taken as it is.
    auto integer = [&](const char* key, qint64 fallback) {
        const QCborValue value = map.value(QLatin1String(key));
        return value.isInteger() ? value.toInteger() : fallback;
    };
    ScreenCaptureManager::CaptureConfiguration configuration;
    configuration.captureSystemAudio = flag("captureSystemAudio");
    configuration.captureMicrophone = flag("captureMicrophone");
    configuration.sampleRate = integer("sampleRate", 16000);
    configuration.channelCount = integer("channelCount", 1);
    qCInfo(lcChannel).noquote()
        << QStringLiteral("ScreenCaptureChannel: Starting capture with config:\n"
                          "  - System Audio: %1\n  - Microphone: %2\n  - Sample Rate: %3\n"
                          "  - Channels: %4")
               .arg(boolText(configuration.captureSystemAudio),
                    boolText(configuration.captureMicrophone))
               .arg(configuration.sampleRate)
               .arg(configuration.channelCount);

    // This also holds while a capture is running, so a second start gets STOP_PENDING until a stop
    // has emptied the engine.
    if (m_startingTasks != 0 || m_stoppingTasks != 0 || !captureStopped()) {
        throw toolkit::ChannelError(QStringLiteral("STOP_PENDING"));
    }
    // The gate is asked last because captureWillStart() marks a transition as soon as it agrees. A
    // refusal after that point would leave the mark set with no counted task to clear it. Having
    // no gate counts as a refusal.
    if (!m_gate || !m_gate->captureWillStart()) {
        throw toolkit::ChannelError(QStringLiteral("UPDATE_INSTALL_PENDING"));
    }
    // Nothing suspends between the overlap check and this count, so two starts on the main thread
    // cannot both get through.
    m_startingTasks += 1;
    m_attemptId += 1;
    QPointer<ScreenCaptureChannel> self(this);
    // Runs on success and on every throw below, once the locals are destroyed and before the
    // awaiting caller resumes, so the counts are already lowered when the reply goes out. The
    // channel may be gone by then, hence the check.
    ScopeExit completion([self] {
        if (self) {
            self->completeTask(&ScreenCaptureChannel::m_startingTasks);
        }
    });

    // Failures are kept as values because C++ forbids co_await inside a catch handler, and the
    // cleanup below has to be awaited.
    std::optional<ScreenCaptureManager::CaptureError> captureError;
    std::optional<QString> unexpected;
    try {
        co_await m_captureManager->startCapture(configuration);
    } catch (const ScreenCaptureManager::CaptureFailure& failure) {
        captureError = failure.error();
    } catch (const std::exception& error) {
        unexpected = QString::fromUtf8(error.what());
    }
    // The channel was destroyed during the wait: no member may be touched, so the general failure
    // is answered without a record or a cleanup stop.
    if (!self) {
        throw toolkit::ChannelError(QStringLiteral("CAPTURE_FAILED"),
                                    QStringLiteral("Failed to start audio capture"));
    }
    if (!captureError && !unexpected) {
        qCInfo(lcChannel) << "ScreenCaptureChannel: Capture started successfully";
        co_return QCborValue(nullptr);
    }
    // Only an unexpected exception is recorded here; native causes that the engine reports come in
    // through its onNativeFailure callback.
    if (unexpected && m_identity) {
        m_identity->recordFailure(
            m_attemptId, QStringLiteral("start"), QStringLiteral("CAPTURE_FAILED"),
            NativeError(QStringLiteral("ScreenCaptureChannel"), 0, *unexpected));
    }
    // A failed start always ends with a stop of whatever it left behind.
    try {
        // An error from this stop is swallowed so that the caller gets the reason the start
        // failed. The start is still counted meanwhile, so the gate is not told until the
        // coroutine ends.
        co_await m_captureManager->stopCapture();
    } catch (const std::exception&) {
    }
    // The cleanup stop was another suspension, so the first check no longer proves that the
    // channel exists.
    if (!self) {
        throw toolkit::ChannelError(QStringLiteral("CAPTURE_FAILED"),
                                    QStringLiteral("Failed to start audio capture"));
    }
    if (captureError) {
        const QString description = ScreenCaptureManager::description(*captureError);
        qCInfo(lcChannel).noquote()
            << QStringLiteral("ScreenCaptureChannel: Capture failed with CaptureError: ") +
                   description;
        throw toolkit::ChannelError(codeOf(*captureError), description);
    }
    qCInfo(lcChannel).noquote()
        << QStringLiteral("ScreenCaptureChannel: Capture failed with unexpected error: ") +
               *unexpected;
    throw toolkit::ChannelError(QStringLiteral("CAPTURE_FAILED"),
                                QStringLiteral("Failed to start audio capture"));
}

QCoro::Task<QCborValue> ScreenCaptureChannel::handleStopCapture() {
    if (!m_captureManager) {
        throw toolkit::ChannelError(QStringLiteral("NOT_INITIALIZED"),
                                    QStringLiteral("ScreenCaptureManager not initialized"));
    }
    qCInfo(lcChannel) << "ScreenCaptureChannel: Stopping capture...";
    // Unlike a start, a stop is not refused while other tasks run: two at once raise the count to
    // 2, and new starts are refused until both have ended.
    m_stoppingTasks += 1;
    QPointer<ScreenCaptureChannel> self(this);
    ScopeExit completion([self] {
        if (self) {
            self->completeTask(&ScreenCaptureChannel::m_stoppingTasks);
        }
    });
    std::optional<QString> failure;
    try {
        co_await m_captureManager->stopCapture();
    } catch (const NativeError& error) {
        failure = error.description();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // From here on only locals and a free function are used, so the coroutine can finish even if
    // the channel went away during the stop.
    if (failure) {
        qCInfo(lcChannel).noquote()
            << QStringLiteral("ScreenCaptureChannel: Failed to stop capture: ") + *failure;
        throw toolkit::ChannelError(QStringLiteral("STOP_FAILED"), *failure);
    }
    // Audio the engine posted before this stop (say, from a stream that ended by itself)
    // reaches the sink first; the reply must not overtake it.
    co_await afterPostedWork();
    qCInfo(lcChannel) << "ScreenCaptureChannel: Capture stopped successfully";
    co_return QCborValue(nullptr);
}

} // namespace host
