/*
 * Wraps one account page, built on the caller's container, in a widget with a 24-pixel gap on top
 * and no other margins.
 */
#include "app/screens/WorkspacePlaceholder.h"

#include "app/screens/AccountScreen.h"

#include <QVBoxLayout>

WorkspacePlaceholder::WorkspacePlaceholder(toolkit::state::ProviderContainer& container,
                                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("workspace-placeholder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 24, 0, 0);
    layout->addWidget(new AccountScreen(container, this));
}
