/*
 * Ties a container's reach, and for an owned one its lifetime, to a place in the widget tree.
 * Callers go through m_container whether or not the scope owns it; m_owned stays null for a
 * container owned elsewhere. containerOf() climbs through the parents and stops at the first
 * scope, so an inner scope hides an outer one.
 */
#include "toolkit/state/ProviderScope.h"

#include "toolkit/state/ProviderContainer.h"

#include <QVBoxLayout>

namespace toolkit::state {

namespace {

void fillWithOneChild(QWidget* scope) {
    auto* layout = new QVBoxLayout(scope);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

} // namespace

ProviderScope::ProviderScope(QWidget* parent)
    : ProviderScope(std::make_unique<ProviderContainer>(), parent) {}

ProviderScope::ProviderScope(std::unique_ptr<ProviderContainer> container, QWidget* parent)
    : QWidget(parent)
    , m_owned(std::move(container))
    , m_container(m_owned.get()) {
    fillWithOneChild(this);
}

ProviderScope::ProviderScope(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(&container) {
    fillWithOneChild(this);
}

ProviderScope::~ProviderScope() {
    // Child widgets hold subscriptions and may read cells while they go away: delete them while
    // the container still exists.
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* widget : children) {
        delete widget;
    }
    m_owned.reset();
}

void ProviderScope::setChild(QWidget* child) {
    // Placing the same child again must end here, or the delete below would destroy the widget
    // about to be placed.
    if (m_child == child) {
        return;
    }
    // A child already deleted elsewhere reads as null through the QPointer, which makes this a
    // no-op.
    delete m_child.data();
    m_child = child;
    if (child) {
        layout()->addWidget(child);
    }
}

ProviderContainer* ProviderScope::containerOf(const QWidget* widget) {
    for (const QWidget* current = widget; current; current = current->parentWidget()) {
        if (const auto* scope = qobject_cast<const ProviderScope*>(current)) {
            return &scope->container();
        }
    }
    return nullptr;
}

} // namespace toolkit::state
