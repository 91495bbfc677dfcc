#pragma once

#include "host/platform/CaptureBackend.h"
#include "toolkit/async/SharedFuture.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace hosttest {

// What a stream reports when the sound server goes away.
inline const host::NativeError kKilled{QStringLiteral("PulseAudio"), 12,
                                       QStringLiteral("Entity killed")};

class FakeCaptureBackend;

// A scripted recording stream. Start and stop either finish at once with the scripted
// outcome or, when latched, stay pending until the test completes or fails them. Audio and
// deaths can be injected from any thread.
class FakeCaptureStream final : public host::CaptureStream {
public:
    FakeCaptureStream(FakeCaptureBackend& backend, host::StreamRequest request);

    void setHandlers(BlockHandler onBlock, FailureHandler onFailure) override;
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    void release() override;

    const host::StreamRequest& request() const { return m_request; }
    bool started() const { return m_started; }
    bool released() const { return m_released; }
    int stopCalls() const { return m_stopCalls; }
    bool startPending() const { return m_startLatch.has_value(); }
    bool stopPending() const { return m_stopLatch.has_value(); }

    void completeStart();
    void failStart(const host::NativeError& error);
    void completeStop();
    void failStop(const host::NativeError& error);

    // Thread-safe: hands a block to the engine as the capture thread would; what the engine
    // still waits for.
    std::chrono::microseconds emitBlock(const host::SampleBlock& block);
    // Thread-safe: the stream ends by itself.
    void kill(const host::NativeError& error);

private:
    FakeCaptureBackend& m_backend;
    host::StreamRequest m_request;
    std::mutex m_mutex;
    BlockHandler m_onBlock;
    FailureHandler m_onFailure;
    bool m_started = false;
    bool m_released = false;
    int m_stopCalls = 0;
    std::optional<toolkit::Promise<void>> m_startLatch;
    std::optional<toolkit::Promise<void>> m_stopLatch;
};

class FakeCaptureBackend final : public host::CaptureBackend {
public:
    // Scripted outcomes.
    std::vector<host::CaptureOutput> outputs{
        {QStringLiteral("Null Output"), QStringLiteral("null_sink.monitor")}};
    std::optional<host::NativeError> enumerateError;
    std::optional<host::CaptureInput> input{
        host::CaptureInput{QStringLiteral("null_mic"), 48000, 1, false}};
    std::optional<host::NativeError> inputError;
    bool createReturnsNull = false;
    std::optional<host::NativeError> createError;
    std::optional<host::NativeError> startError;
    // The next `stopFailures` stops fail with `stopError`.
    int stopFailures = 0;
    host::NativeError stopError{QStringLiteral("PulseAudio"), 3,
                                QStringLiteral("Invalid argument")};
    bool latchStarts = false;
    bool latchStops = false;
    // Enumeration stays pending until completeEnumeration().
    bool latchEnumeration = false;

    QCoro::Task<std::vector<host::CaptureOutput>> enumerateOutputs() override;
    QCoro::Task<std::optional<host::CaptureInput>> defaultInput() override;
    std::shared_ptr<host::CaptureStream> createStream(const host::StreamRequest& request) override;
    void setOutputsChangedHandler(std::function<void()> handler) override;

    void completeEnumeration();
    // Main thread: the server's default output becomes `output` and the event is sent.
    void changeDefaultOutput(const host::CaptureOutput& output);
    // Main thread: the event alone, for outputs set by the test.
    void notifyOutputsChanged();
    bool watchingOutputs() const { return static_cast<bool>(m_outputsChanged); }

    std::vector<std::shared_ptr<FakeCaptureStream>> streams;
    std::shared_ptr<FakeCaptureStream> lastStream() const {
        return streams.empty() ? nullptr : streams.back();
    }
    QStringList calls;

private:
    std::optional<toolkit::Promise<void>> m_enumerationLatch;
    std::function<void()> m_outputsChanged;
};

} // namespace hosttest
