#include "host/platform/PulseLoopThread.h"

#include <gtest/gtest.h>

#include <pulse/timeval.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <unistd.h>
#include <vector>

using host::PulseLoopThread;
using namespace std::chrono_literals;

namespace {

// Long enough for a loaded machine under sanitizers; a working loop answers in milliseconds.
constexpr auto kBound = 20s;
constexpr int kWrites = 5;

// What the loop's callbacks did, as the test's thread sees it.
struct LoopProbe {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> reads;
    int written = 0;
    bool timerRan = false;
    bool deferRan = false;

    template <typename F> void update(F f) {
        {
            const std::lock_guard lock(mutex);
            f();
        }
        changed.notify_all();
    }
    template <typename P> bool waitFor(P done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kBound, done);
    }
    int bytesRead() {
        const std::lock_guard lock(mutex);
        return std::accumulate(reads.begin(), reads.end(), 0);
    }
};

timeval inMilliseconds(int ms) {
    timeval at{};
    pa_gettimeofday(&at);
    return *pa_timeval_add(&at, pa_usec_t(ms) * PA_USEC_PER_MSEC);
}

class PulseLoopThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe2(m_pipe, O_NONBLOCK | O_CLOEXEC), 0);
        m_loop = PulseLoopThread::start();
        ASSERT_TRUE(m_loop);
    }
    void TearDown() override {
        // Stops a loop that may still be held: it must not hang.
        m_loop.reset();
        close(m_pipe[0]);
        close(m_pipe[1]);
    }

    // Runs `f` on the loop's api with the lock held, as every caller on another thread does.
    template <typename F> void locked(F f) {
        m_loop->lock();
        f(m_loop->api());
        m_loop->unlock();
    }

    // Watches the pipe: each wake-up that finds data reads all of it.
    void watchPipe(pa_mainloop_api* api) {
        api->io_new(
            api, m_pipe[0], PA_IO_EVENT_INPUT,
            [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* userdata) {
                auto* self = static_cast<PulseLoopThreadTest*>(userdata);
                char buffer[64];
                const auto got = read(fd, buffer, sizeof buffer);
                self->m_probe.update([&] { self->m_probe.reads.push_back(int(got)); });
            },
            this);
    }

    // A timer on the loop that writes one byte into the pipe every millisecond, five times:
    // data that arrives while the loop waits for its timers.
    void writeFromTimer(pa_mainloop_api* api) {
        const timeval first = inMilliseconds(1);
        api->time_new(
            api, &first,
            [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* userdata) {
                auto* self = static_cast<PulseLoopThreadTest*>(userdata);
                const char byte = 'x';
                ASSERT_EQ(write(self->m_pipe[1], &byte, 1), 1);
                int written = 0;
                self->m_probe.update([&] { written = ++self->m_probe.written; });
                if (written < kWrites) {
                    const timeval next = inMilliseconds(1);
                    api->time_restart(event, &next);
                }
            },
            this);
    }

    int m_pipe[2] = {-1, -1};
    LoopProbe m_probe;
    std::unique_ptr<PulseLoopThread> m_loop;
};

} // namespace

TEST_F(PulseLoopThreadTest, DataThatArrivesWhileHeldWaitsAndIsReadInOneGo) {
    locked([&](pa_mainloop_api* api) {
        watchPipe(api);
        m_loop->holdUntil(PulseLoopThread::Clock::now() + 1h);
        writeFromTimer(api);
    });
    ASSERT_TRUE(m_probe.waitFor([&] { return m_probe.written == kWrites; }));
    EXPECT_EQ(m_probe.bytesRead(), 0) << "the loop read while it was held";

    // The hold ends: one wake-up takes all that came meanwhile.
    locked([&](pa_mainloop_api*) { m_loop->releaseHold(); });
    ASSERT_TRUE(m_probe.waitFor([&] { return !m_probe.reads.empty(); }));
    const std::lock_guard lock(m_probe.mutex);
    EXPECT_EQ(m_probe.reads, std::vector<int>{kWrites});
}

TEST_F(PulseLoopThreadTest, AHoldTheConditionRefusesReadsDataAsItComes) {
    locked([&](pa_mainloop_api* api) {
        // As when a reply of the server is awaited.
        m_loop->setHoldCondition([] { return false; });
        watchPipe(api);
        m_loop->holdUntil(PulseLoopThread::Clock::now() + 1h);
        writeFromTimer(api);
    });
    EXPECT_TRUE(m_probe.waitFor([&] {
        return std::accumulate(m_probe.reads.begin(), m_probe.reads.end(), 0) == kWrites;
    })) << "data waited behind a refused hold";
}

TEST_F(PulseLoopThreadTest, TimersAndCallsFromOtherThreadsRunWhileHeld) {
    locked([&](pa_mainloop_api* api) {
        m_loop->holdUntil(PulseLoopThread::Clock::now() + 1h);
        const timeval soon = inMilliseconds(1);
        api->time_new(
            api, &soon,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
                auto* probe = static_cast<LoopProbe*>(userdata);
                probe->update([&] { probe->timerRan = true; });
            },
            &m_probe);
    });
    EXPECT_TRUE(m_probe.waitFor([&] { return m_probe.timerRan; })) << "a timer waited";

    // Work asked for from another thread (a lookup, a stop) is done at once.
    locked([&](pa_mainloop_api* api) {
        api->defer_new(
            api,
            [](pa_mainloop_api* api, pa_defer_event* event, void* userdata) {
                api->defer_enable(event, 0);
                auto* probe = static_cast<LoopProbe*>(userdata);
                probe->update([&] { probe->deferRan = true; });
            },
            &m_probe);
    });
    EXPECT_TRUE(m_probe.waitFor([&] { return m_probe.deferRan; })) << "a call waited";
}
