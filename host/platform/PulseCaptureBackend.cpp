/*
 * Asks the PulseAudio server for its default output and input and creates recording streams. One
 * connection serves queries and change events, the other carries the recordings. A query waits for
 * both connections, starts an introspection call with a heap-allocated lookup as its user data,
 * and suspends until the callback settles the promise through the main thread. Creating a stream
 * neither waits nor connects, so the recording connection must be ready by then; both queries see
 * to that first.
 */
#include "host/platform/PulseCaptureBackend.h"
#include "host/HostLog.h"

#include "host/platform/PulseCaptureStream.h"
#include "host/platform/PulseConnection.h"

#include <QLoggingCategory>

namespace {
using host::pulseError;

// Called from PulseAudio's callbacks. The promise is settled in a posted task, so the result is
// delivered on the main thread and not inside the callback. The error code matters only when `ok`
// is false.
template <typename T> void settle(toolkit::Promise<T> promise, bool ok, T value, int error) {
    host::postToMainThread([promise, ok, value = std::move(value), error]() mutable {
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
    // For a sink or source it stays empty when the server sends no entry, which is how "none"
    // reaches the caller.
    T found{};
};

struct ServerInfo {
    QString defaultSink;
};

} // namespace

namespace host {

PulseCaptureBackend::PulseCaptureBackend(std::chrono::milliseconds operationTimeout)
    : m_events(std::make_shared<PulseConnection>("pulse-events", true))
    , m_recordings(std::make_shared<PulseConnection>("pulse-capture", false))
    , m_operationTimeout(operationTimeout) {}

PulseCaptureBackend::~PulseCaptureBackend() {
    // A suspended query holds its own reference to this connection, so it can outlive the backend;
    // clearing the handler ends the calls into the owner.
    m_events->setOutputsChangedHandler({});
}

void PulseCaptureBackend::setOutputsChangedHandler(std::function<void()> handler) {
    m_events->setOutputsChangedHandler(std::move(handler));
}

QCoro::Task<void> PulseCaptureBackend::ensureConnected() {
    // The copies hold a reference to each connection while the coroutine is suspended.
    auto events = m_events;
    auto recordings = m_recordings;
    // The connections are made one after the other; if the first fails, the exception ends the
    // coroutine before the second is tried.
    co_await events->ensureConnected(m_operationTimeout);
    co_await recordings->ensureConnected(m_operationTimeout);
}

QCoro::Task<std::vector<CaptureOutput>> PulseCaptureBackend::enumerateOutputs() {
    auto connection = m_events;
    co_await ensureConnected();
    using ServerLookup = Lookup<ServerInfo>;
    // Named, not temporaries inside the co_await: g++ 12 destroys such temporaries twice.
    const std::function<pa_operation*(pa_context*, toolkit::Promise<ServerInfo>)> askServer =
        [](pa_context* context, toolkit::Promise<ServerInfo> promise) {
            // The callback takes over the lookup once the request is under way. Without an
            // operation no callback will come, so the lookup is deleted here instead.
            auto* lookup = new ServerLookup{promise, {}};
            pa_operation* operation = pa_context_get_server_info(
                context,
                [](pa_context* c, const pa_server_info* info, void* userdata) {
                    // Server information arrives in a single call, so ownership is taken at once
                    // and both ways out free the lookup.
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
    // A server without a default sink gives an empty list, not an error.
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
                    // PulseAudio calls this once for the entry, then once more without one: `eol`
                    // is positive at the end and negative on failure. The first call must
                    // therefore keep the lookup alive, and the second settles the promise and
                    // frees it.
                    if (info) {
                        // The strings are copied because PulseAudio lends `info` for the callback
                        // only.
                        lookup->found = CaptureOutput{
                            QString::fromUtf8(info->description ? info->description : info->name),
                            QString::fromUtf8(info->monitor_source_name)};
                        return;
                    }
                    std::unique_ptr<SinkLookup> owned(lookup);
                    const int error = eol < 0 ? pa_context_errno(c) : 0;
                    // The sink can vanish between the two queries. Then `eol` is negative with
                    // PA_ERR_NOENTITY, which counts as success with nothing found; other errors
                    // fail the query.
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
    // An output without a monitor source cannot be recorded and is left out, so the list holds one
    // entry at most.
    if (output && !output->monitorSource.isEmpty()) {
        outputs.push_back(*output);
    }
    co_return outputs;
}

QCoro::Task<std::optional<CaptureInput>> PulseCaptureBackend::defaultInput() {
    auto connection = m_events;
    co_await ensureConnected();
    using SourceLookup = Lookup<std::optional<CaptureInput>>;
    const std::function<pa_operation*(pa_context*, toolkit::Promise<std::optional<CaptureInput>>)>
        askSource = [](pa_context* context, toolkit::Promise<std::optional<CaptureInput>> promise) {
            auto* lookup = new SourceLookup{promise, std::nullopt};
            // The server resolves this special name itself, so one query is enough, where the
            // output needs two.
            pa_operation* operation = pa_context_get_source_info_by_name(
                context, "@DEFAULT_SOURCE@",
                [](pa_context* c, const pa_source_info* info, int eol, void* userdata) {
                    auto* lookup = static_cast<SourceLookup*>(userdata);
                    if (info) {
                        // The source belongs to a sink's monitor when `monitor_of_sink` holds a
                        // real index; a microphone has PA_INVALID_INDEX there.
                        lookup->found = CaptureInput{QString::fromUtf8(info->name),
                                                     static_cast<double>(info->sample_spec.rate),
                                                     info->sample_spec.channels,
                                                     info->monitor_of_sink != PA_INVALID_INDEX};
                        return;
                    }
                    std::unique_ptr<SourceLookup> owned(lookup);
                    const int error = eol < 0 ? pa_context_errno(c) : 0;
                    // As for the sink, a missing source gives none instead of an error.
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
    // The range is tested before the cast, because converting a double that does not fit the
    // integer type is undefined. A rate out of range becomes 0, which the validity check refuses.
    spec.rate = request.sampleRate > 0 && request.sampleRate <= PA_RATE_MAX
                    ? static_cast<std::uint32_t>(request.sampleRate)
                    : 0;
    // Without the test, 258 channels would wrap to 2 in the 8-bit field and pass as stereo.
    spec.channels =
        request.channels <= PA_CHANNELS_MAX ? static_cast<std::uint8_t>(request.channels) : 0;
    // Comparing with the requested rate catches fractions: 44100.5 is cut to 44100, differs, and
    // is refused.
    if (!pa_sample_spec_valid(&spec) || spec.rate != request.sampleRate) {
        throw pulseError(PA_ERR_INVALID);
    }
    pa_stream* stream = nullptr;
    {
        // One lock spans the state check and pa_stream_new(), so the event loop cannot change the
        // context in between.
        PulseConnection::Lock lock(m_recordings->loop());
        if (!m_recordings->context() ||
            pa_context_get_state(m_recordings->context()) != PA_CONTEXT_READY) {
            throw pulseError(PA_ERR_BADSTATE);
        }
        const QByteArray label = request.label.toUtf8();
        // The null channel map selects PulseAudio's default layout for the channel count.
        stream = pa_stream_new(m_recordings->context(), label.constData(), &spec, nullptr);
    }
    if (!stream) {
        qCWarning(host::log::pulseBackend) << "PulseCaptureBackend: pa_stream_new failed";
        return nullptr;
    }
    return PulseCaptureStream::create(m_recordings, stream, request.source, spec);
}

} // namespace host
