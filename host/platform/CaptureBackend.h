#pragma once

#include "host/platform/NativeError.h"
#include "host/platform/SampleBlock.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace host {

// A sound output whose mix can be recorded: on Linux a sink and its monitor source.
struct CaptureOutput {
    QString name;
    QString monitorSource;
};

// The default recording device with its native format.
struct CaptureInput {
    QString name;
    double sampleRate = 0;
    std::uint32_t channels = 0;
    bool isMonitor = false;
};

// What to record: a device, and the 32-bit float format the server is asked to deliver.
struct StreamRequest {
    QString source;
    double sampleRate = 0;
    std::uint32_t channels = 0;
    QString label;
};

// One recording stream of the sound server.
class CaptureStream {
public:
    // Called on the capture thread, one block at a time, in capture order. The block's bytes
    // are lent for the call only: a handler that keeps them makes a copy of its own. It
    // answers how much more audio it waits for before it hands anything on, so the stream
    // need not read again before that (zero: read as audio comes).
    using BlockHandler = std::function<std::chrono::microseconds(const SampleBlock&)>;
    // Called on any thread when the stream ends by itself (server gone, device removed,
    // recording killed); at most once.
    using FailureHandler = std::function<void(const NativeError&)>;

    virtual ~CaptureStream() = default;

    // Installed before start(); the handlers are dropped by release() or destruction.
    virtual void setHandlers(BlockHandler onBlock, FailureHandler onFailure) = 0;
    // Connects and waits until audio flows; fails with NativeError.
    virtual QCoro::Task<void> start() = 0;
    // Disconnects and waits until the server confirms; a stream that is already dead counts
    // as stopped. Fails with NativeError when the server refuses.
    virtual QCoro::Task<void> stop() = 0;
    // Drops the recording at once without waiting for the server; never fails. A pending
    // start or stop completes.
    virtual void release() = 0;
};

// The sound server as the capture engine uses it. Every operation is called on the main
// thread and completes there.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // The outputs whose mix can be recorded, the default first. Fails with NativeError when
    // the server cannot be reached or queried.
    virtual QCoro::Task<std::vector<CaptureOutput>> enumerateOutputs() = 0;
    // The default recording device, or none. Fails with NativeError.
    virtual QCoro::Task<std::optional<CaptureInput>> defaultInput() = 0;
    // A new, unconnected stream; null when none can be made. Fails with NativeError when the
    // server refuses the format.
    virtual std::shared_ptr<CaptureStream> createStream(const StreamRequest& request) = 0;
    // The server's events: `handler` runs on the main thread after the default output may
    // have changed (a new default was set, or an output came or went); it asks
    // enumerateOutputs() for the current one. Events are watched from the next connection
    // on; a burst may come as one call. An empty handler stops the calls.
    virtual void setOutputsChangedHandler(std::function<void()> handler) = 0;
};

} // namespace host
