/*
 * Makes empty spacer widgets with one axis fixed and the other free to grow with the layout. Given
 * no parent, the widget belongs to the caller until a layout or parent adopts it.
 */
#include "app/design_system/AppSpacing.h"

#include <QWidget>

QWidget* AppSpacing::hGap(int width, QWidget* parent) {
    auto* gap = new QWidget(parent);
    gap->setFixedWidth(width);
    gap->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    return gap;
}

QWidget* AppSpacing::vGap(int height, QWidget* parent) {
    auto* gap = new QWidget(parent);
    gap->setFixedHeight(height);
    gap->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return gap;
}
