#pragma once

#include "host/platform/NativeError.h"
#include "host/platform/PulseLoopThread.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/core/Errors.h"

#include <QCoroTask>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace host {

// A failure of the sound server as the capture seam reports it.
NativeError pulseError(int code);

// Runs `work` on the main thread, after the current turn of its event loop.
void postToMainThread(std::function<void()> work);

// The process's connection to the sound server: a main loop on its own thread
// (PulseLoopThread) and one context, made at the first use and made again after the server
// went away. Streams and lookups use it; it owns none of them. Every pa_* call made from the
// main thread holds the loop's lock (`Lock`); libpulse callbacks run on the loop's thread
// with the lock held. The loop holds (lets recorded audio wait) only while no reply is
// awaited, so lookups, starts and stops are answered at once.
class PulseConnection : public std::enable_shared_from_this<PulseConnection> {
public:
    // Its loop's thread is named `threadName`; with `watchesOutputs` it subscribes to the
    // server's events on the default output.
    PulseConnection(const char* threadName, bool watchesOutputs);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    PulseLoopThread* loop() const { return m_loop.get(); }
    // Null until connected; read under the lock.
    pa_context* context() const { return m_context; }

    // Connects when there is no live context; concurrent callers share one attempt. Fails
    // with NativeError (PA_ERR_TIMEOUT after `timeout`).
    QCoro::Task<void> ensureConnected(std::chrono::milliseconds timeout);

    // Main thread. Called on the main thread after the server's default devices changed or
    // an output came or went, from the next connection on; events that arrive while one call
    // is pending are folded into it. An empty handler stops the calls.
    void setOutputsChangedHandler(std::function<void()> handler);

    // Starts an introspection call under the lock and awaits the settling of its promise.
    // `start` owns its userdata: it frees it when no operation could be made.
    template <typename T>
    QCoro::Task<T>
    run(std::chrono::milliseconds timeout,
        const std::function<pa_operation*(pa_context*, toolkit::Promise<T>)>& start) {
        toolkit::Promise<T> promise;
        auto future = promise.future();
        {
            Lock lock(m_loop.get());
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
        explicit Lock(PulseLoopThread* loop)
            : m_loop(loop) {
            m_loop->lock();
        }
        ~Lock() { m_loop->unlock(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PulseLoopThread* m_loop;
    };

private:
    static void onContextState(pa_context* context, void* userdata);
    static void onServerEvent(pa_context* context, pa_subscription_event_type_t event,
                              std::uint32_t index, void* userdata);
    void dropContextLocked();

    std::unique_ptr<PulseLoopThread> m_loop;
    const bool m_watchesOutputs;
    pa_context* m_context = nullptr;
    toolkit::Promise<void> m_connectPromise;
    toolkit::SharedFuture<void> m_connecting;
    std::function<void()> m_outputsChanged;
    std::atomic<bool> m_outputsChangePosted{false};
};

} // namespace host
