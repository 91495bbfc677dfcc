#pragma once

#include <pulse/mainloop.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct pollfd;

namespace host {

// A libpulse main loop on a thread of its own, locked like a threaded main loop: every pa_*
// call from another thread holds the lock, callbacks run on the loop's thread with it held.
// It can be held: until a given time it lets what arrives wait (the server buffers it) and
// wakes only for its own timers or a call from another thread, so a recording is read once
// a piece instead of once a server block.
class PulseLoopThread {
public:
    using Clock = std::chrono::steady_clock;

    // Null when the loop or its thread cannot be made. The thread is named `name` (at most
    // 15 characters).
    static std::unique_ptr<PulseLoopThread> start(const char* name = "pulse-capture");
    // Stops and joins the thread; not called with the lock held.
    ~PulseLoopThread();
    PulseLoopThread(const PulseLoopThread&) = delete;
    PulseLoopThread& operator=(const PulseLoopThread&) = delete;

    pa_mainloop_api* api() const;

    void lock();
    // Also wakes a held loop, so that what the caller asked for is done at once.
    void unlock();

    // With the lock held. Until `until`, the loop lets arriving data wait once it has read
    // what was already there; a later call replaces the time.
    void holdUntil(Clock::time_point until) { m_holdUntil = until; }
    void releaseHold() { m_holdUntil.reset(); }
    // With the lock held; asked on the loop's thread before each hold. The loop holds only
    // while it answers true (no reply is awaited, nothing waits to be written).
    void setHoldCondition(std::function<bool()> mayHold) { m_mayHold = std::move(mayHold); }

private:
    explicit PulseLoopThread(pa_mainloop* loop);
    static int pollThunk(pollfd* fds, unsigned long count, int timeout, void* userdata);
    int poll(pollfd* fds, unsigned long count, int timeout);
    // Waits until `until` or until another thread unlocked; true when the time came.
    bool waitUnlessWoken(Clock::time_point until);

    pa_mainloop* m_loop;
    std::thread m_thread;
    std::recursive_mutex m_mutex;
    std::optional<Clock::time_point> m_holdUntil;
    std::function<bool()> m_mayHold;
    // The last wake-up found something to read or to do.
    bool m_reading = false;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_woken = false;
};

} // namespace host
