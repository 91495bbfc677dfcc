#pragma once

#include "host/platform/CaptureBackend.h"

#include <chrono>
#include <memory>

namespace host {

class PulseConnection;

// The capture backend on the user's sound server through libpulse (PulseAudio, or
// PipeWire's pulse server): lookups and recordings (PulseCaptureStream) over one shared
// connection (PulseConnection), whose server events tell of a change of the default output.
class PulseCaptureBackend final : public CaptureBackend {
public:
    static constexpr std::chrono::milliseconds kOperationTimeout{10000};

    explicit PulseCaptureBackend(std::chrono::milliseconds operationTimeout = kOperationTimeout);
    ~PulseCaptureBackend() override;

    QCoro::Task<std::vector<CaptureOutput>> enumerateOutputs() override;
    QCoro::Task<std::optional<CaptureInput>> defaultInput() override;
    std::shared_ptr<CaptureStream> createStream(const StreamRequest& request) override;
    void setOutputsChangedHandler(std::function<void()> handler) override;

private:
    std::shared_ptr<PulseConnection> m_connection;
    std::chrono::milliseconds m_operationTimeout;
};

} // namespace host
