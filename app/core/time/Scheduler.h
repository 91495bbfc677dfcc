#pragma once

#include "app/core/time/Iso8601.h"

#include <chrono>
#include <functional>
#include <memory>

// A call scheduled for later; destroying or cancelling it keeps it from running.
class ScheduledCall {
public:
    virtual ~ScheduledCall() = default;
    virtual void cancel() = 0;
};

// Runs callbacks after a delay on the main thread. A seam so tests can move time themselves.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual std::unique_ptr<ScheduledCall> schedule(std::chrono::microseconds delay,
                                                    std::function<void()> callback) = 0;
};

// Scheduler on QTimer. Delays of any length (a QTimer holds at most about 24.8 days) fire at
// the wall-clock instant they aim at: the wait is cut into pieces and re-measured against the
// clock after each, which also keeps time lost in a system suspend from delaying the call.
class QtScheduler final : public Scheduler {
public:
    static constexpr std::chrono::hours kMaxPiece{24};

    explicit QtScheduler(std::function<Instant()> clock = &Iso8601::nowUtc,
                         std::chrono::milliseconds maxPiece = kMaxPiece);

    std::unique_ptr<ScheduledCall> schedule(std::chrono::microseconds delay,
                                            std::function<void()> callback) override;

private:
    std::function<Instant()> m_clock;
    std::chrono::milliseconds m_maxPiece;
};
