#include "host/platform/PulseCaptureBackend.h"

#include "toolkit/async/SharedFuture.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/core/Errors.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcPulse, "orvanta.host.PulseCaptureBackend")

const QString kDomain = QStringLiteral("PulseAudio");

host::NativeError pulseError(int code) {
    return host::NativeError(kDomain, code, QString::fromUtf8(pa_strerror(code)));
}

void postToMain(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

template <typename T> void settle(toolkit::Promise<T> promise, bool ok, T value, int error) {
    postToMain([promise, ok, value = std::move(value), error]() mutable {
        if (ok) {
            promise.setValue(std::move(value));
        } else {
            promise.setError(std::make_exception_ptr(pulseError(error)));
        }
    });
}

// One introspection call in flight: its promise and what the callback has seen so far.
template <typename T> struct Lookup {
    toolkit::Promise<T> promise;
    T found{};
};

struct ServerInfo {
    QString defaultSink;
};

} // namespace

namespace host {

// The process's connection: a threaded main loop and one context. Every pa_* call made from
// the main thread holds the loop's lock; callbacks run on the loop's thread.
class PulseConnection {
public:
    PulseConnection() {
        m_loop = pa_threaded_mainloop_new();
        if (m_loop && pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_free(m_loop);
            m_loop = nullptr;
        }
    }
    ~PulseConnection() {
        if (!m_loop) {
            return;
        }
        pa_threaded_mainloop_lock(m_loop);
        dropContextLocked();
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_context; }

    // Connects when there is no live context; concurrent callers share one attempt.
    QCoro::Task<void> ensureConnected(std::chrono::milliseconds timeout) {
        if (!m_loop) {
            throw pulseError(PA_ERR_INTERNAL);
        }
        bool ready = false;
        {
            Lock lock(m_loop);
            ready = m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
            if (!ready && (!m_connecting.isValid() || m_connecting.isFinished())) {
                dropContextLocked();
                pa_proplist* properties = pa_proplist_new();
                pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "orvanta");
                pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.orvanta.app");
                m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop),
                                                         "orvanta", properties);
                pa_proplist_free(properties);
                if (!m_context) {
                    throw pulseError(PA_ERR_INTERNAL);
                }
                m_connectPromise = toolkit::Promise<void>();
                m_connecting = m_connectPromise.future();
                pa_context_set_state_callback(m_context, &PulseConnection::onContextState, this);
                // The server comes from the environment (PULSE_SERVER) or the user's runtime
                // folder; never start one.
                if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                    const int error = pa_context_errno(m_context);
                    dropContextLocked();
                    m_connectPromise.setError(std::make_exception_ptr(pulseError(error)));
                }
            }
        }
        if (ready) {
            co_return;
        }
        try {
            co_await toolkit::withTimeout(m_connecting, timeout);
        } catch (const toolkit::TimeoutError&) {
            throw pulseError(PA_ERR_TIMEOUT);
        }
    }

    // Starts an introspection call under the lock and awaits the settling of its promise.
    // `start` owns its userdata: it frees it when no operation could be made.
    template <typename T>
    QCoro::Task<T>
    run(std::chrono::milliseconds timeout,
        const std::function<pa_operation*(pa_context*, toolkit::Promise<T>)>& start) {
        toolkit::Promise<T> promise;
        auto future = promise.future();
        {
            Lock lock(m_loop);
            pa_operation* operation = m_context ? start(m_context, promise) : nullptr;
            if (!operation) {
                throw pulseError(m_context ? pa_context_errno(m_context) : PA_ERR_BADSTATE);
            }
            pa_operation_unref(operation);
        }
        try {
            co_return co_await toolkit::withTimeout(future, timeout);
        } catch (const toolkit::TimeoutError&) {
            throw pulseError(PA_ERR_TIMEOUT);
        }
    }

    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop* loop)
            : m_loop(loop) {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

private:
    static void onContextState(pa_context* context, void* userdata) {
        auto* self = static_cast<PulseConnection*>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            auto promise = self->m_connectPromise;
            postToMain([promise]() mutable { promise.setValue(); });
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            auto promise = self->m_connectPromise;
            const int error = pa_context_errno(context);
            postToMain([promise, error]() mutable {
                promise.setError(std::make_exception_ptr(pulseError(error)));
            });
            break;
        }
        default:
            break;
        }
    }

    void dropContextLocked() {
        if (!m_context) {
            return;
        }
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    toolkit::Promise<void> m_connectPromise;
    toolkit::SharedFuture<void> m_connecting;
};

namespace {

// What the loop thread shares with a stream: guarded by the loop's lock.
struct StreamBridge {
    std::weak_ptr<class PulseCaptureStream> owner;
    CaptureStream::BlockHandler onBlock;
    pa_sample_spec spec{};
};

class PulseCaptureStream final : public CaptureStream,
                                 public std::enable_shared_from_this<PulseCaptureStream> {
public:
    PulseCaptureStream(std::shared_ptr<PulseConnection> connection, pa_stream* stream,
                       QString source, pa_sample_spec spec)
        : m_connection(std::move(connection))
        , m_stream(stream)
        , m_source(std::move(source))
        , m_bridge(std::make_unique<StreamBridge>()) {
        m_bridge->spec = spec;
    }
    ~PulseCaptureStream() override { release(); }

    void attach() {
        PulseConnection::Lock lock(m_connection->loop());
        m_bridge->owner = weak_from_this();
        pa_stream_set_state_callback(m_stream, &PulseCaptureStream::onState, m_bridge.get());
        pa_stream_set_read_callback(m_stream, &PulseCaptureStream::onRead, m_bridge.get());
    }

    void setHandlers(BlockHandler onBlock, FailureHandler onFailure) override {
        {
            PulseConnection::Lock lock(m_connection->loop());
            m_bridge->onBlock = std::move(onBlock);
        }
        m_onFailure = std::move(onFailure);
    }

    QCoro::Task<void> start() override {
        if (!m_stream) {
            throw pulseError(PA_ERR_BADSTATE);
        }
        auto self = shared_from_this();
        m_startPromise = toolkit::Promise<void>();
        auto future = m_startPromise->future();
        {
            PulseConnection::Lock lock(m_connection->loop());
            pa_buffer_attr attributes;
            attributes.maxlength = static_cast<std::uint32_t>(-1);
            attributes.tlength = static_cast<std::uint32_t>(-1);
            attributes.prebuf = static_cast<std::uint32_t>(-1);
            attributes.minreq = static_cast<std::uint32_t>(-1);
            attributes.fragsize = static_cast<std::uint32_t>(
                pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &m_bridge->spec));
            const QByteArray device = m_source.toUtf8();
            const auto flags =
                static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
            if (pa_stream_connect_record(m_stream, device.constData(), &attributes, flags) < 0) {
                const int error = pa_context_errno(m_connection->context());
                m_startPromise.reset();
                throw pulseError(error);
            }
        }
        co_await future;
        m_running = true;
    }

    QCoro::Task<void> stop() override {
        auto self = shared_from_this();
        if (!m_stream) {
            co_return;
        }
        std::optional<toolkit::SharedFuture<void>> waiting;
        {
            PulseConnection::Lock lock(m_connection->loop());
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            // A stream the server already ended counts as stopped.
            if (state == PA_STREAM_READY || state == PA_STREAM_CREATING) {
                m_stopPromise = toolkit::Promise<void>();
                waiting = m_stopPromise->future();
                m_stopping = true;
                if (pa_stream_disconnect(m_stream) < 0) {
                    const int error = pa_context_errno(m_connection->context());
                    m_stopPromise.reset();
                    m_stopping = false;
                    throw pulseError(error);
                }
            }
        }
        if (waiting) {
            co_await *waiting;
        }
        release();
    }

    void release() override {
        if (m_stream) {
            PulseConnection::Lock lock(m_connection->loop());
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            m_bridge->onBlock = {};
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY || state == PA_STREAM_CREATING) {
                pa_stream_disconnect(m_stream);
            }
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        m_onFailure = {};
        m_running = false;
        if (m_startPromise) {
            std::exchange(m_startPromise, std::nullopt)
                ->setError(std::make_exception_ptr(pulseError(PA_ERR_KILLED)));
        }
        if (m_stopPromise) {
            std::exchange(m_stopPromise, std::nullopt)->setValue();
        }
    }

private:
    // Main thread.
    void stateChanged(pa_stream_state_t state, int error) {
        if (state == PA_STREAM_READY) {
            if (m_startPromise) {
                std::exchange(m_startPromise, std::nullopt)->setValue();
            }
            return;
        }
        if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) {
            return;
        }
        if (m_startPromise) {
            std::exchange(m_startPromise, std::nullopt)
                ->setError(std::make_exception_ptr(pulseError(error ? error : PA_ERR_KILLED)));
        }
        if (m_stopPromise) {
            std::exchange(m_stopPromise, std::nullopt)->setValue();
            return;
        }
        if (m_running && !m_stopping) {
            m_running = false;
            if (auto handler = std::exchange(m_onFailure, {})) {
                handler(pulseError(error ? error : PA_ERR_KILLED));
            }
        }
    }

    // Loop thread, lock held.
    static void onState(pa_stream* stream, void* userdata) {
        auto* bridge = static_cast<StreamBridge*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        const int error =
            state == PA_STREAM_FAILED ? pa_context_errno(pa_stream_get_context(stream)) : 0;
        std::weak_ptr<PulseCaptureStream> owner = bridge->owner;
        postToMain([owner, state, error] {
            if (auto self = owner.lock()) {
                self->stateChanged(state, error);
            }
        });
    }

    // Loop thread, lock held: the capture thread of this backend.
    static void onRead(pa_stream* stream, size_t, void* userdata) {
        auto* bridge = static_cast<StreamBridge*>(userdata);
        const std::uint32_t channels = bridge->spec.channels;
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t length = 0;
            if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) {
                break;
            }
            SampleBlock block;
            block.format = StreamFormat::float32(bridge->spec.rate, channels);
            block.frames = static_cast<std::int64_t>(length / (sizeof(float) * channels));
            if (data) {
                block.bytes =
                    QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(length));
            }
            pa_stream_drop(stream);
            // A hole (no data) carries no bytes and is dropped by the converter.
            if (bridge->onBlock) {
                bridge->onBlock(block);
            }
        }
    }

    std::shared_ptr<PulseConnection> m_connection;
    pa_stream* m_stream;
    QString m_source;
    std::unique_ptr<StreamBridge> m_bridge;
    FailureHandler m_onFailure;
    std::optional<toolkit::Promise<void>> m_startPromise;
    std::optional<toolkit::Promise<void>> m_stopPromise;
    bool m_running = false;
    bool m_stopping = false;
};

} // namespace

PulseCaptureBackend::PulseCaptureBackend(std::chrono::milliseconds operationTimeout)
    : m_connection(std::make_shared<PulseConnection>())
    , m_operationTimeout(operationTimeout) {}

PulseCaptureBackend::~PulseCaptureBackend() = default;

QCoro::Task<std::vector<CaptureOutput>> PulseCaptureBackend::enumerateOutputs() {
    auto connection = m_connection;
    co_await connection->ensureConnected(m_operationTimeout);
    using ServerLookup = Lookup<ServerInfo>;
    // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
    const std::function<pa_operation*(pa_context*, toolkit::Promise<ServerInfo>)> askServer =
        [](pa_context* context, toolkit::Promise<ServerInfo> promise) {
            auto* lookup = new ServerLookup{promise, {}};
            pa_operation* operation = pa_context_get_server_info(
                context,
                [](pa_context* c, const pa_server_info* info, void* userdata) {
                    std::unique_ptr<ServerLookup> owned(static_cast<ServerLookup*>(userdata));
                    if (!info) {
                        settle<ServerInfo>(owned->promise, false, {}, pa_context_errno(c));
                        return;
                    }
                    settle<ServerInfo>(owned->promise, true,
                                       ServerInfo{QString::fromUtf8(
                                           info->default_sink_name ? info->default_sink_name : "")},
                                       0);
                },
                lookup);
            if (!operation) {
                delete lookup;
            }
            return operation;
        };
    const ServerInfo server = co_await connection->run<ServerInfo>(m_operationTimeout, askServer);
    if (server.defaultSink.isEmpty()) {
        co_return std::vector<CaptureOutput>{};
    }
    using SinkLookup = Lookup<std::optional<CaptureOutput>>;
    const QByteArray sinkName = server.defaultSink.toUtf8();
    const std::function<pa_operation*(pa_context*, toolkit::Promise<std::optional<CaptureOutput>>)>
        askSink = [sinkName](pa_context* context,
                             toolkit::Promise<std::optional<CaptureOutput>> promise) {
            auto* lookup = new SinkLookup{promise, std::nullopt};
            pa_operation* operation = pa_context_get_sink_info_by_name(
                context, sinkName.constData(),
                [](pa_context* c, const pa_sink_info* info, int eol, void* userdata) {
                    auto* lookup = static_cast<SinkLookup*>(userdata);
                    if (info) {
                        lookup->found = CaptureOutput{
                            QString::fromUtf8(info->description ? info->description : info->name),
                            QString::fromUtf8(info->monitor_source_name)};
                        return;
                    }
                    std::unique_ptr<SinkLookup> owned(lookup);
                    const int error = eol < 0 ? pa_context_errno(c) : 0;
                    const bool ok = eol >= 0 || error == PA_ERR_NOENTITY;
                    settle<std::optional<CaptureOutput>>(owned->promise, ok, owned->found, error);
                },
                lookup);
            if (!operation) {
                delete lookup;
            }
            return operation;
        };
    const auto output =
        co_await connection->run<std::optional<CaptureOutput>>(m_operationTimeout, askSink);
    std::vector<CaptureOutput> outputs;
    if (output && !output->monitorSource.isEmpty()) {
        outputs.push_back(*output);
    }
    co_return outputs;
}

QCoro::Task<std::optional<CaptureInput>> PulseCaptureBackend::defaultInput() {
    auto connection = m_connection;
    co_await connection->ensureConnected(m_operationTimeout);
    using SourceLookup = Lookup<std::optional<CaptureInput>>;
    const std::function<pa_operation*(pa_context*, toolkit::Promise<std::optional<CaptureInput>>)>
        askSource = [](pa_context* context, toolkit::Promise<std::optional<CaptureInput>> promise) {
            auto* lookup = new SourceLookup{promise, std::nullopt};
            pa_operation* operation = pa_context_get_source_info_by_name(
                context, "@DEFAULT_SOURCE@",
                [](pa_context* c, const pa_source_info* info, int eol, void* userdata) {
                    auto* lookup = static_cast<SourceLookup*>(userdata);
                    if (info) {
                        lookup->found = CaptureInput{QString::fromUtf8(info->name),
                                                     static_cast<double>(info->sample_spec.rate),
                                                     info->sample_spec.channels,
                                                     info->monitor_of_sink != PA_INVALID_INDEX};
                        return;
                    }
                    std::unique_ptr<SourceLookup> owned(lookup);
                    const int error = eol < 0 ? pa_context_errno(c) : 0;
                    const bool ok = eol >= 0 || error == PA_ERR_NOENTITY;
                    settle<std::optional<CaptureInput>>(owned->promise, ok, owned->found, error);
                },
                lookup);
            if (!operation) {
                delete lookup;
            }
            return operation;
        };
    const auto input =
        co_await connection->run<std::optional<CaptureInput>>(m_operationTimeout, askSource);
    co_return input;
}

std::shared_ptr<CaptureStream> PulseCaptureBackend::createStream(const StreamRequest& request) {
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = request.sampleRate > 0 && request.sampleRate <= PA_RATE_MAX
                    ? static_cast<std::uint32_t>(request.sampleRate)
                    : 0;
    spec.channels =
        request.channels <= PA_CHANNELS_MAX ? static_cast<std::uint8_t>(request.channels) : 0;
    if (!pa_sample_spec_valid(&spec) || spec.rate != request.sampleRate) {
        throw pulseError(PA_ERR_INVALID);
    }
    pa_stream* stream = nullptr;
    {
        PulseConnection::Lock lock(m_connection->loop());
        if (!m_connection->context() ||
            pa_context_get_state(m_connection->context()) != PA_CONTEXT_READY) {
            throw pulseError(PA_ERR_BADSTATE);
        }
        const QByteArray label = request.label.toUtf8();
        stream = pa_stream_new(m_connection->context(), label.constData(), &spec, nullptr);
    }
    if (!stream) {
        qCWarning(lcPulse) << "PulseCaptureBackend: pa_stream_new failed";
        return nullptr;
    }
    auto result = std::make_shared<PulseCaptureStream>(m_connection, stream, request.source, spec);
    result->attach();
    return result;
}

} // namespace host
