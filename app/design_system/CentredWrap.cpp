/*
 * Wraps the widget in a row of its own whose side stretches share the spare width: at most 500 in
 * an 800 wide row leaves about 150 each side.
 */
#include "app/design_system/CentredWrap.h"

#include <QBoxLayout>
#include <QWidget>

void addCentredWrapped(QBoxLayout* column, QWidget* widget, int maxWidth) {
    widget->setMaximumWidth(maxWidth);
    QSizePolicy policy = widget->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    widget->setSizePolicy(policy);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(0);
    row->addWidget(widget, 1);
    row->addStretch(0);
    column->addLayout(row);
}
