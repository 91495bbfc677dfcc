#pragma once

#include <memory>

namespace toolkit::state {

namespace detail {
class ElementBase;
struct ListenerEntryBase;
} // namespace detail

// A listener on a cell; destroying it (or close()) removes the listener. Safe to destroy at any
// time: during a notification, and after the container is gone.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::ElementBase> element,
                 std::weak_ptr<detail::ListenerEntryBase> entry);
    ~Subscription();

    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void close();
    bool isActive() const;

private:
    std::weak_ptr<detail::ElementBase> m_element;
    std::weak_ptr<detail::ListenerEntryBase> m_entry;
};

} // namespace toolkit::state
