#pragma once

#include "app/core/time/Scheduler.h"

#include <map>
#include <memory>

namespace fakeservice {

// Virtual time for tests: a clock that moves only when told, and a scheduler whose calls fire
// when the clock passes their time.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(Instant start = Iso8601::nowUtc())
        : m_state(std::make_shared<State>()) {
        m_state->now = start;
    }

    std::function<Instant()> clock() const {
        return [state = m_state] { return state->now; };
    }
    Instant now() const { return m_state->now; }

    std::unique_ptr<ScheduledCall> schedule(std::chrono::microseconds delay,
                                            std::function<void()> callback) override;

    // Moves time forward, firing due calls in time order (each at its own time).
    void advance(std::chrono::microseconds by);
    // Delays of the pending calls from now, soonest first.
    std::vector<std::chrono::microseconds> pendingDelays() const;
    int pendingCount() const { return static_cast<int>(m_state->calls.size()); }

private:
    struct State {
        Instant now;
        quint64 nextId = 0;
        std::map<std::pair<Instant, quint64>, std::function<void()>> calls;
    };
    std::shared_ptr<State> m_state;
};

} // namespace fakeservice
