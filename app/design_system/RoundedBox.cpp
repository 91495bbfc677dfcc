/*
 * Paints a rounded box from the fill, border and radius last given to `setBox`, which schedules
 * the repaint itself.
 */
#include "app/design_system/RoundedBox.h"

#include "app/design_system/FixedBrightness.h"

#include <QPainter>

RoundedBox::RoundedBox(Brightness brightness, QWidget* parent)
    : QFrame(parent) {
    FixedBrightness::apply(this, brightness);
}

void RoundedBox::setBox(const QColor& fill, const QColor& border, qreal borderWidth, qreal radius) {
    m_fill = fill;
    m_border = border;
    m_borderWidth = borderWidth;
    m_radius = radius;
    update();
}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so half its width would fall outside the widget and be
    // cut off. A width of 1 moves each side in by 0.5.
    const qreal inset = m_borderWidth / 2;
    painter.setPen(m_borderWidth > 0 ? QPen(m_border, m_borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius,
                            m_radius);
}
