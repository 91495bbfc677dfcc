/*
 * Keeps pending calls in a map ordered by due time and fires them from within `advance`, on the
 * thread that calls it. The handle from `schedule` removes its call when cancelled or destroyed,
 * so the caller must keep it for the call to fire.
 */
#include "tests/fake_service/ManualScheduler.h"

namespace fakeservice {

namespace {

class ManualCall final : public ScheduledCall {
public:
    ManualCall(std::weak_ptr<void> state, std::function<void()> erase)
        : m_state(std::move(state))
        , m_erase(std::move(erase)) {}
    ~ManualCall() override { cancel(); }
    void cancel() override {
        // A handle may outlive the scheduler; the expired state then means there is no map left to
        // erase from.
        if (m_erase && !m_state.expired()) {
            m_erase();
        }
        m_erase = nullptr;
    }

private:
    std::weak_ptr<void> m_state;
    std::function<void()> m_erase;
};

} // namespace

std::unique_ptr<ScheduledCall> ManualScheduler::schedule(std::chrono::microseconds delay,
                                                         std::function<void()> callback) {
    // The id keeps keys unique and lets calls due at the same instant fire in the order they were
    // scheduled.
    const auto key = std::make_pair(m_state->now + delay, ++m_state->nextId);
    m_state->calls.emplace(key, std::move(callback));
    State* raw = m_state.get();
    return std::make_unique<ManualCall>(m_state, [raw, key] { raw->calls.erase(key); });
}

void ManualScheduler::advance(std::chrono::microseconds by) {
    const Instant target = m_state->now + by;
    while (!m_state->calls.empty() && m_state->calls.begin()->first.first <= target) {
        // Taken out before it runs, so the callback may schedule or cancel calls. New ones due by
        // `target` fire in the same pass: advancing 10 s over a 4 s call that schedules itself
        // again fires it at 4 s and 8 s.
        auto node = m_state->calls.extract(m_state->calls.begin());
        // A call scheduled with a negative delay must not turn the clock back.
        m_state->now = std::max(m_state->now, node.key().first);
        node.mapped()();
    }
    m_state->now = target;
}

std::vector<std::chrono::microseconds> ManualScheduler::pendingDelays() const {
    std::vector<std::chrono::microseconds> delays;
    for (const auto& [key, callback] : m_state->calls) {
        delays.push_back(key.first - m_state->now);
    }
    return delays;
}

} // namespace fakeservice
