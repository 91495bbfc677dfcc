#pragma once

#include <functional>
#include <utility>

namespace toolkit::state {

namespace detail {
template <typename N> struct NotifierKind;
}

// An object that holds one state and tells its cell whenever setState replaces it. Created by a
// NotifierProvider, which mirrors the state and hands (previous, next) to the cell's listeners.
template <typename S> class StateNotifier {
public:
    using State = S;

    explicit StateNotifier(S initial)
        : m_state(std::move(initial)) {}
    virtual ~StateNotifier() = default;

    StateNotifier(const StateNotifier&) = delete;
    StateNotifier& operator=(const StateNotifier&) = delete;

    const S& state() const { return m_state; }

    // False once the cell that created this notifier was disposed; async work checks it after
    // every co_await before it changes the state.
    bool mounted() const { return m_mounted; }

protected:
    // Replaces the state; listeners of the cell hear about it unless the state compares equal.
    // After disposal the state still changes but nobody is told.
    void setState(S next) {
        m_state = std::move(next);
        if (m_mounted && m_onChange) {
            // The callback may dispose this notifier's cell; keep the function alive meanwhile.
            auto onChange = m_onChange;
            onChange(m_state);
        }
    }

    // Called once when the cell is disposed (re-created, invalidated, released or torn down);
    // cancel timers and subscriptions here.
    virtual void onDisposed() {}

private:
    template <typename N> friend struct detail::NotifierKind;

    void attach(std::function<void(const S&)> onChange) {
        m_onChange = std::move(onChange);
        m_mounted = true;
    }

    void detach() {
        m_onChange = nullptr;
        if (std::exchange(m_mounted, false)) {
            onDisposed();
        }
    }

    S m_state;
    std::function<void(const S&)> m_onChange;
    bool m_mounted = true;
};

} // namespace toolkit::state
