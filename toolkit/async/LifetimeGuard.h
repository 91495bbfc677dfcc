#pragma once

#include <memory>

namespace toolkit {

// Lets a coroutine check, after each co_await, that the object that started it still lives.
// The owner holds the guard as a member; coroutines copy a token before they suspend.
class LifetimeGuard {
public:
    class Token {
    public:
        bool alive() const { return !m_alive.expired(); }
        explicit operator bool() const { return alive(); }

    private:
        friend class LifetimeGuard;
        explicit Token(std::weak_ptr<int> alive) : m_alive(std::move(alive)) {}
        std::weak_ptr<int> m_alive;
    };

    LifetimeGuard() = default;
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    Token token() const { return Token(m_alive); }
    // Ends every token now, before the owner's destructor runs further.
    void expire() { m_alive.reset(); }

private:
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace toolkit
