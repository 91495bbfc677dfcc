#pragma once

#include "host/platform/CaptureBackend.h"

#include "toolkit/async/SharedFuture.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace host {

class PulseConnection;
struct PulseStreamBridge;

// One recording of the sound server on a given source, 32-bit float, connected with
// PA_STREAM_DONT_MOVE: a recording whose device disappears fails instead of being moved by
// the server to another source, such as the microphone. Blocks are handed over on the
// connection's loop thread, which reads the recording once a piece (see PulseLoopThread);
// state changes are settled on the main thread.
class PulseCaptureStream final : public CaptureStream,
                                 public std::enable_shared_from_this<PulseCaptureStream> {
public:
    // Takes over `stream`, made on `connection`'s context with `spec`.
    static std::shared_ptr<PulseCaptureStream> create(std::shared_ptr<PulseConnection> connection,
                                                      pa_stream* stream, QString source,
                                                      pa_sample_spec spec);
    ~PulseCaptureStream() override;

    void setHandlers(BlockHandler onBlock, FailureHandler onFailure) override;
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    void release() override;

    // How long the loop holds after a read that ended with a chunk lasting `lastChunk`, when
    // the handler awaits `awaited` more audio: until that is recorded and a little more, or
    // none when the server's next chunk brings it anyway.
    static std::optional<std::chrono::microseconds>
    holdAfterRead(std::chrono::microseconds awaited, std::chrono::microseconds lastChunk);

private:
    PulseCaptureStream(std::shared_ptr<PulseConnection> connection, pa_stream* stream,
                       QString source, pa_sample_spec spec);
    void stateChanged(pa_stream_state_t state, int error);
    static void onState(pa_stream* stream, void* userdata);
    static void onRead(pa_stream* stream, size_t, void* userdata);

    std::shared_ptr<PulseConnection> m_connection;
    pa_stream* m_stream;
    QString m_source;
    std::unique_ptr<PulseStreamBridge> m_bridge;
    FailureHandler m_onFailure;
    std::optional<toolkit::Promise<void>> m_startPromise;
    std::optional<toolkit::Promise<void>> m_stopPromise;
    bool m_running = false;
    bool m_stopping = false;
};

} // namespace host
