/*
 * Plays the audio capture side for host tests: calls are logged in the backend's `calls` list,
 * then end as the test has scripted. Streams made by createStream() keep a reference to the
 * backend and read its flags when start() or stop() runs, so the script can change between calls
 * and the backend must outlive its streams. A latched operation parks its coroutine on a promise
 * until the test resolves it.
 */
#include "tests/host/fakes/FakeCaptureBackend.h"

namespace hosttest {

FakeCaptureStream::FakeCaptureStream(FakeCaptureBackend& backend, host::StreamRequest request)
    : m_backend(backend)
    , m_request(std::move(request)) {}

void FakeCaptureStream::setHandlers(BlockHandler onBlock, FailureHandler onFailure) {
    std::lock_guard lock(m_mutex);
    m_onBlock = std::move(onBlock);
    m_onFailure = std::move(onFailure);
}

QCoro::Task<void> FakeCaptureStream::start() {
    m_backend.calls << QStringLiteral("start:") + m_request.source;
    // While latched, `startError` is not consulted; the outcome comes from completeStart(),
    // failStart() or release().
    if (m_backend.latchStarts) {
        m_startLatch.emplace();
        auto future = m_startLatch->future();
        co_await future;
        m_started = true;
        co_return;
    }
    if (m_backend.startError) {
        throw *m_backend.startError;
    }
    m_started = true;
}

QCoro::Task<void> FakeCaptureStream::stop() {
    ++m_stopCalls;
    m_backend.calls << QStringLiteral("stop:") + m_request.source;
    if (m_backend.latchStops) {
        m_stopLatch.emplace();
        auto future = m_stopLatch->future();
        co_await future;
        co_return;
    }
    // With `stopFailures` at 2, two unlatched stops throw and leave m_started as it was; the third
    // clears it.
    if (m_backend.stopFailures > 0) {
        --m_backend.stopFailures;
        throw m_backend.stopError;
    }
    m_started = false;
}

void FakeCaptureStream::release() {
    m_backend.calls << QStringLiteral("release:") + m_request.source;
    {
        std::lock_guard lock(m_mutex);
        m_onBlock = {};
        m_onFailure = {};
        m_released = true;
        m_started = false;
    }
    // Resolving the latches keeps a pending start or stop from waiting forever. Each optional is
    // emptied before its promise resolves, so startPending() and stopPending() are already false
    // for code that runs on completion.
    if (m_startLatch) {
        std::exchange(m_startLatch, std::nullopt)->setValue();
    }
    if (m_stopLatch) {
        std::exchange(m_stopLatch, std::nullopt)->setValue();
    }
}

void FakeCaptureStream::completeStart() {
    if (m_startLatch) {
        std::exchange(m_startLatch, std::nullopt)->setValue();
    }
}

void FakeCaptureStream::failStart(const host::NativeError& error) {
    if (m_startLatch) {
        std::exchange(m_startLatch, std::nullopt)->setError(std::make_exception_ptr(error));
    }
}

void FakeCaptureStream::completeStop() {
    if (m_stopLatch) {
        std::exchange(m_stopLatch, std::nullopt)->setValue();
    }
}

void FakeCaptureStream::failStop(const host::NativeError& error) {
    if (m_stopLatch) {
        std::exchange(m_stopLatch, std::nullopt)->setError(std::make_exception_ptr(error));
    }
}

std::chrono::microseconds FakeCaptureStream::emitBlock(const host::SampleBlock& block) {
    // The lock is held while the handler runs, so release() on another thread waits for the block
    // to be taken. The handler itself must not call release() or setHandlers(), as the mutex is
    // not recursive.
    std::lock_guard lock(m_mutex);
    return m_onBlock ? m_onBlock(block) : std::chrono::microseconds::zero();
}

void FakeCaptureStream::kill(const host::NativeError& error) {
    FailureHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // Taking the handler out makes a second kill() report nothing. It is called after the lock
        // is gone so that it can call release().
        handler = std::exchange(m_onFailure, {});
        m_onBlock = {};
    }
    if (handler) {
        handler(error);
    }
}

QCoro::Task<std::vector<host::CaptureOutput>> FakeCaptureBackend::enumerateOutputs() {
    calls << QStringLiteral("enumerate");
    if (latchEnumeration) {
        m_enumerationLatch.emplace();
        auto future = m_enumerationLatch->future();
        co_await future;
    }
    // Read after the wait, so an error or output list set while the enumeration is pending still
    // counts.
    if (enumerateError) {
        throw *enumerateError;
    }
    std::vector<host::CaptureOutput> copy = outputs;
    co_return copy;
}

void FakeCaptureBackend::completeEnumeration() {
    if (m_enumerationLatch) {
        std::exchange(m_enumerationLatch, std::nullopt)->setValue();
    }
}

QCoro::Task<std::optional<host::CaptureInput>> FakeCaptureBackend::defaultInput() {
    calls << QStringLiteral("input");
    if (inputError) {
        throw *inputError;
    }
    std::optional<host::CaptureInput> copy = input;
    co_return copy;
}

std::shared_ptr<host::CaptureStream>
FakeCaptureBackend::createStream(const host::StreamRequest& request) {
    // Logged before the failure checks, for example as "create:null_mic@48000/1", so a failed
    // attempt shows up in `calls` but not in `streams`.
    calls << QStringLiteral("create:%1@%2/%3")
                 .arg(request.source)
                 .arg(request.sampleRate)
                 .arg(request.channels);
    if (createError) {
        throw *createError;
    }
    if (createReturnsNull) {
        return nullptr;
    }
    auto stream = std::make_shared<FakeCaptureStream>(*this, request);
    streams.push_back(stream);
    return stream;
}

void FakeCaptureBackend::setOutputsChangedHandler(std::function<void()> handler) {
    m_outputsChanged = std::move(handler);
}

void FakeCaptureBackend::changeDefaultOutput(const host::CaptureOutput& output) {
    outputs = {output};
    notifyOutputsChanged();
}

void FakeCaptureBackend::notifyOutputsChanged() {
    // Calls a copy, so the handler may replace or clear itself through setOutputsChangedHandler()
    // while it runs.
    if (auto handler = m_outputsChanged) {
        handler();
    }
}

} // namespace hosttest
