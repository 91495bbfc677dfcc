#include "host/platform/PulseLoopThread.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>

namespace host {

namespace {
// Milliseconds from now until `due`, rounded up, for poll(); none (-1) when there is no due.
int millisecondsUntil(std::optional<PulseLoopThread::Clock::time_point> due) {
    if (!due) {
        return -1;
    }
    const auto left = *due - PulseLoopThread::Clock::now();
    if (left <= PulseLoopThread::Clock::duration::zero()) {
        return 0;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}
} // namespace

std::unique_ptr<PulseLoopThread> PulseLoopThread::start(const char* name) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) {
        return nullptr;
    }
    std::unique_ptr<PulseLoopThread> result(new PulseLoopThread(loop));
    pa_mainloop_set_poll_func(loop, &PulseLoopThread::pollThunk, result.get());
    PulseLoopThread* self = result.get();
    try {
        result->m_thread = std::thread([self, name] {
            pthread_setname_np(pthread_self(), name);
            const std::lock_guard lock(self->m_mutex);
            int ignored = 0;
            pa_mainloop_run(self->m_loop, &ignored);
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return result;
}

PulseLoopThread::PulseLoopThread(pa_mainloop* loop)
    : m_loop(loop) {}

PulseLoopThread::~PulseLoopThread() {
    if (m_thread.joinable()) {
        lock();
        pa_mainloop_quit(m_loop, 0);
        unlock();
        m_thread.join();
    }
    pa_mainloop_free(m_loop);
}

pa_mainloop_api* PulseLoopThread::api() const {
    return pa_mainloop_get_api(m_loop);
}

void PulseLoopThread::lock() {
    m_mutex.lock();
}

void PulseLoopThread::unlock() {
    m_mutex.unlock();
    {
        const std::lock_guard lock(m_wakeMutex);
        m_woken = true;
    }
    m_wake.notify_one();
}

int PulseLoopThread::pollThunk(pollfd* fds, unsigned long count, int timeout, void* userdata) {
    return static_cast<PulseLoopThread*>(userdata)->poll(fds, count, timeout);
}

bool PulseLoopThread::waitUnlessWoken(Clock::time_point until) {
    std::unique_lock lock(m_wakeMutex);
    const bool woken = m_wake.wait_until(lock, until, [this] { return m_woken; });
    m_woken = false;
    return !woken;
}

// The loop's thread, entered with the lock held: it is let go while the thread waits.
int PulseLoopThread::poll(pollfd* fds, unsigned long count, int timeout) {
    const Clock::time_point now = Clock::now();
    if (m_holdUntil && *m_holdUntil <= now) {
        m_holdUntil.reset();
    }
    // A zero timeout is work libpulse wants done at once; a hold never delays it.
    const bool hold = timeout != 0 && m_holdUntil && (!m_mayHold || m_mayHold());
    const std::optional<Clock::time_point> timerDue =
        timeout > 0 ? std::optional(now + std::chrono::milliseconds(timeout)) : std::nullopt;
    const Clock::time_point holdEnd = hold ? *m_holdUntil : now;
    {
        const std::lock_guard lock(m_wakeMutex);
        m_woken = false;
    }
    m_mutex.unlock();
    int result = 0;
    if (!hold) {
        result = ::poll(fds, count, timeout);
    } else {
        const Clock::time_point wakeAt = timerDue ? std::min(*timerDue, holdEnd) : holdEnd;
        // A wake-up that found data reads all there is before the loop holds again; one for
        // a timer leaves it.
        result = m_reading ? ::poll(fds, count, 0) : 0;
        bool timeCame = false;
        while (result == 0 && !timeCame) {
            timeCame = waitUnlessWoken(wakeAt);
            if (!timeCame) {
                // Another thread made a call: let it through if it needs the loop.
                result = ::poll(fds, count, 0);
            }
        }
        if (result == 0) {
            if (timerDue && *timerDue < holdEnd) {
                // Only a timer is due: it runs, and arriving data keeps waiting.
                for (unsigned long i = 0; i < count; ++i) {
                    fds[i].revents = 0;
                }
            } else {
                result = ::poll(fds, count, millisecondsUntil(timerDue));
            }
        }
    }
    m_mutex.lock();
    m_reading = result > 0;
    return result;
}

} // namespace host
