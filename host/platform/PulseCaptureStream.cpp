#include "host/platform/PulseCaptureStream.h"

#include "host/platform/PulseConnection.h"

#include <algorithm>

namespace {
// The most the server sends at once, which also bounds the latency it sets a source to: half
// a realtime frame of the library. The loop still reads only once a frame is whole.
constexpr pa_usec_t kFragmentUsec = 100 * PA_USEC_PER_MSEC;
// The server sends a piece's last frames with the chunk its source renders them in; waking
// this much after they are due finds them there instead of waking twice for one piece.
constexpr std::chrono::milliseconds kChunkSlack{10};
} // namespace

namespace host {

// What the loop thread shares with a stream: guarded by the loop's lock.
struct PulseStreamBridge {
    std::weak_ptr<PulseCaptureStream> owner;
    CaptureStream::BlockHandler onBlock;
    pa_sample_spec spec{};
    PulseLoopThread* loop = nullptr;
};

std::optional<std::chrono::microseconds>
PulseCaptureStream::holdAfterRead(std::chrono::microseconds awaited,
                                  std::chrono::microseconds lastChunk) {
    // A source that renders in chunks as long as what is awaited completes it with its next
    // chunk: waking when that comes is waking once a piece already.
    if (awaited <= std::chrono::microseconds::zero() || lastChunk >= awaited) {
        return std::nullopt;
    }
    return awaited + kChunkSlack;
}

std::shared_ptr<PulseCaptureStream>
PulseCaptureStream::create(std::shared_ptr<PulseConnection> connection, pa_stream* stream,
                           QString source, pa_sample_spec spec) {
    std::shared_ptr<PulseCaptureStream> result(
        new PulseCaptureStream(std::move(connection), stream, std::move(source), spec));
    PulseConnection::Lock lock(result->m_connection->loop());
    result->m_bridge->owner = result;
    pa_stream_set_state_callback(stream, &PulseCaptureStream::onState, result->m_bridge.get());
    pa_stream_set_read_callback(stream, &PulseCaptureStream::onRead, result->m_bridge.get());
    return result;
}

PulseCaptureStream::PulseCaptureStream(std::shared_ptr<PulseConnection> connection,
                                       pa_stream* stream, QString source, pa_sample_spec spec)
    : m_connection(std::move(connection))
    , m_stream(stream)
    , m_source(std::move(source))
    , m_bridge(std::make_unique<PulseStreamBridge>()) {
    m_bridge->spec = spec;
    m_bridge->loop = m_connection->loop();
}

PulseCaptureStream::~PulseCaptureStream() {
    release();
}

void PulseCaptureStream::setHandlers(BlockHandler onBlock, FailureHandler onFailure) {
    {
        PulseConnection::Lock lock(m_connection->loop());
        m_bridge->onBlock = std::move(onBlock);
    }
    m_onFailure = std::move(onFailure);
}

QCoro::Task<void> PulseCaptureStream::start() {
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
        attributes.fragsize =
            static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &m_bridge->spec));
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

QCoro::Task<void> PulseCaptureStream::stop() {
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
            // The last audio and the server's answer are read without waiting for a piece.
            m_bridge->loop->releaseHold();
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

void PulseCaptureStream::release() {
    if (m_stream) {
        PulseConnection::Lock lock(m_connection->loop());
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        m_bridge->onBlock = {};
        m_bridge->loop->releaseHold();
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

// Main thread.
void PulseCaptureStream::stateChanged(pa_stream_state_t state, int error) {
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
void PulseCaptureStream::onState(pa_stream* stream, void* userdata) {
    auto* bridge = static_cast<PulseStreamBridge*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    const int error =
        state == PA_STREAM_FAILED ? pa_context_errno(pa_stream_get_context(stream)) : 0;
    std::weak_ptr<PulseCaptureStream> owner = bridge->owner;
    postToMainThread([owner, state, error] {
        if (auto self = owner.lock()) {
            self->stateChanged(state, error);
        }
    });
}

// Loop thread, lock held: the capture thread of this backend.
void PulseCaptureStream::onRead(pa_stream* stream, size_t readable, void* userdata) {
    auto* bridge = static_cast<PulseStreamBridge*>(userdata);
    const std::uint32_t channels = bridge->spec.channels;
    bool read = false;
    std::chrono::microseconds lastChunk{};
    std::chrono::microseconds awaited{};
    // Told how much is readable: every libpulse call costs a check of the process id.
    while (readable > 0) {
        const void* data = nullptr;
        size_t length = 0;
        if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) {
            break;
        }
        SampleBlock block;
        block.format = StreamFormat::float32(bridge->spec.rate, channels);
        block.frames = static_cast<std::int64_t>(length / (sizeof(float) * channels));
        if (data) {
            // Lent, not copied: the handler converts it before the server's buffer is dropped.
            block.bytes = QByteArray::fromRawData(static_cast<const char*>(data),
                                                  static_cast<qsizetype>(length));
        }
        lastChunk = std::chrono::microseconds(std::uint64_t(block.frames) * PA_USEC_PER_SEC /
                                              std::max<std::uint32_t>(1, bridge->spec.rate));
        read = true;
        // A hole (no data) carries no bytes and is dropped by the converter.
        if (bridge->onBlock) {
            awaited = bridge->onBlock(block);
        }
        block.bytes.reset();
        pa_stream_drop(stream);
        readable -= std::min(readable, length);
    }
    if (!read) {
        return;
    }
    // The server keeps what comes meanwhile until the handler's piece is whole.
    if (const auto hold = holdAfterRead(awaited, lastChunk)) {
        bridge->loop->holdUntil(PulseLoopThread::Clock::now() + *hold);
    } else {
        bridge->loop->releaseHold();
    }
}

} // namespace host
