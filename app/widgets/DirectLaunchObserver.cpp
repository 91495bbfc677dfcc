#include "app/widgets/DirectLaunchObserver.h"

#include <QVBoxLayout>

DirectLaunchObserver::DirectLaunchObserver(QWidget* child, QWidget* parent)
    : QWidget(parent)
    , m_child(child) {
    setObjectName(QStringLiteral("direct-launch-observer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}
