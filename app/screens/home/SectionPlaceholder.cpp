/*
 * Names an otherwise empty page after its section id.
 */
#include "app/screens/home/SectionPlaceholder.h"

SectionPlaceholder::SectionPlaceholder(const QString& sectionId, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("workspace-placeholder-") + sectionId);
}
