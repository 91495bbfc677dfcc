/*
 * Ends a listener's registration when its handle is closed, destroyed or assigned over, holding
 * element and entry weakly so that the handle keeps neither alive.
 */
#include "toolkit/state/Subscription.h"

#include "toolkit/state/ProviderElement.h"

#include <utility>

namespace toolkit::state {

Subscription::Subscription(std::weak_ptr<detail::ElementBase> element,
                           std::weak_ptr<detail::ListenerEntryBase> entry)
    : m_element(std::move(element))
    , m_entry(std::move(entry)) {}

Subscription::~Subscription() {
    close();
}

Subscription::Subscription(Subscription&& other) noexcept
    : m_element(std::exchange(other.m_element, {}))
    , m_entry(std::exchange(other.m_entry, {})) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Without this the handle would forget its earlier listener and leave it registered.
        close();
        m_element = std::exchange(other.m_element, {});
        m_entry = std::exchange(other.m_entry, {});
    }
    return *this;
}

void Subscription::close() {
    // Emptying both members first makes a second close() do nothing.
    auto entry = std::exchange(m_entry, {}).lock();
    auto element = std::exchange(m_element, {}).lock();
    if (entry) {
        // Marked before removal, so code still holding the entry can tell that it was closed.
        entry->active = false;
    }
    if (entry && element) {
        element->removeListener(entry.get());
    }
}

bool Subscription::isActive() const {
    auto entry = m_entry.lock();
    return entry && entry->active;
}

} // namespace toolkit::state
