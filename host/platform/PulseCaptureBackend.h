#pragma once

#include "host/platform/CaptureBackend.h"

#include <chrono>
#include <memory>

namespace host {

class PulseConnection;

// The capture backend on the user's sound server through libpulse (PulseAudio, or
// PipeWire's pulse server). One connection per process on a threaded main loop, made at the
// first use and made again after the server went away. Recording streams ask for 32-bit
// float and are connected with PA_STREAM_DONT_MOVE: a recording whose device disappears
// fails instead of being moved by the server to another source, such as the microphone.
class PulseCaptureBackend final : public CaptureBackend {
public:
    static constexpr std::chrono::milliseconds kOperationTimeout{10000};

    explicit PulseCaptureBackend(std::chrono::milliseconds operationTimeout = kOperationTimeout);
    ~PulseCaptureBackend() override;

    QCoro::Task<std::vector<CaptureOutput>> enumerateOutputs() override;
    QCoro::Task<std::optional<CaptureInput>> defaultInput() override;
    std::shared_ptr<CaptureStream> createStream(const StreamRequest& request) override;

private:
    std::shared_ptr<PulseConnection> m_connection;
    std::chrono::milliseconds m_operationTimeout;
};

} // namespace host
