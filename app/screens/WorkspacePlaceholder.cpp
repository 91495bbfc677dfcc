#include "app/screens/WorkspacePlaceholder.h"

#include <QVBoxLayout>

WorkspacePlaceholder::WorkspacePlaceholder(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("workspace-placeholder"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}
