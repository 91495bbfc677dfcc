#pragma once

#include "host/platform/CaptureBackend.h"

#include <chrono>
#include <memory>

namespace host {

class PulseConnection;

// The capture backend on the user's sound server through libpulse (PulseAudio, or
// PipeWire's pulse server): lookups and the server's events, which tell of a change of the
// default output, over one connection (PulseConnection); recordings (PulseCaptureStream) over
// another, whose loop lets audio wait to be read once a piece. Events never wait behind audio,
// so a recording whose output went away is followed at once.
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
    // Connects both: a recording is made only on a connected context.
    QCoro::Task<void> ensureConnected();

    std::shared_ptr<PulseConnection> m_events;
    std::shared_ptr<PulseConnection> m_recordings;
    std::chrono::milliseconds m_operationTimeout;
};

} // namespace host
