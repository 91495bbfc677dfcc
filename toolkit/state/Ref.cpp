/*
 * Forwards a Ref's calls to its element or container once self() has checked that the cell
 * instance is alive; copies of a Ref share one State, so one deactivate() switches them all off.
 */
#include "toolkit/state/Ref.h"

#include "toolkit/state/ProviderContainer.h"

namespace toolkit::state {

Ref::Ref(ProviderContainer& container, std::weak_ptr<detail::ElementBase> element)
    : m_state(std::make_shared<State>(State{&container, std::move(element), true})) {}

std::shared_ptr<detail::ElementBase> Ref::self() const {
    // The element may still exist after this Ref was deactivated, so a successful lock alone
    // proves nothing.
    auto element = m_state->element.lock();
    if (!m_state->active || !element) {
        throw StateError(QStringLiteral("A cell's Ref was used after the cell was disposed"));
    }
    return element;
}

void Ref::invalidate(const detail::FamilyBase& family) const {
    self();
    m_state->container->invalidate(family);
}

void Ref::invalidateSelf() const {
    self()->invalidate();
}

void Ref::onDispose(std::function<void()> callback) const {
    self()->addDisposer(std::move(callback));
}

ProviderContainer& Ref::container() const {
    self();
    return *m_state->container;
}

bool Ref::mounted() const {
    return m_state->active && !m_state->element.expired();
}

} // namespace toolkit::state
