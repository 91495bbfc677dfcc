#include "app/widgets/SessionActivityObserver.h"

#include <QVBoxLayout>

SessionActivityObserver::SessionActivityObserver(QWidget* child, QWidget* parent)
    : QWidget(parent)
    , m_child(child) {
    setObjectName(QStringLiteral("session-activity-observer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}
