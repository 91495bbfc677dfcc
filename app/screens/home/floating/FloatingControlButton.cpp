/*
 * Draws one flat button and works out the size it needs. setContent stores the label, icon, colour
 * and tint, and sizeHint and paintEvent later read them back. Both use the same constants and the
 * same label font, so the width asked for is the width the drawing fills.
 */
#include "app/screens/home/floating/FloatingControlButton.h"

#include "app/design_system/TypeScale.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr int kIcon = 15;
constexpr int kIconGap = 5;
constexpr int kBoxPadH = 10;
constexpr int kButtonPadH = 3;
constexpr int kMinimum = 44;
constexpr int kBoxHeight = 30;
} // namespace

FloatingControlButton::FloatingControlButton(const QString& identity, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(identity);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

// Measuring and drawing share this font; a change made for only one of them would clip the label
// or leave a gap.
QFont FloatingControlButton::labelFont() {
    QFont font;
    font.setFamilies(TypeScale::families());
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

double FloatingControlButton::labelWidth(const QString& label) {
    return QFontMetricsF(labelFont()).horizontalAdvance(label);
}

void FloatingControlButton::setContent(const QString& label, IconGlyph icon, const QColor& colour,
                                       bool tinted) {
    setText(label);
    setAccessibleName(label);
    m_icon = icon;
    m_colour = colour;
    m_tinted = tinted;
    // The size hint depends on the label, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize FloatingControlButton::sizeHint() const {
    // The label width is rounded up so that its last fraction of a pixel still fits. A label 40.2
    // wide gives 15 + 5 + 41 = 61, then 61 + 20 + 6 = 87.
    const int content = kIcon + kIconGap + static_cast<int>(std::ceil(labelWidth(text())));
    return {std::max(kMinimum, content + 2 * kBoxPadH + 2 * kButtonPadH), kMinimum};
}

void FloatingControlButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 87 by 44 the box spans 3 to 84 across and 7 to 37 down.
    const QRectF box(kButtonPadH, (height() - kBoxHeight) / 2.0, width() - 2 * kButtonPadH,
                     kBoxHeight);
    if (isEnabled()) {
        QColor fill = m_colour;
        fill.setAlphaF(m_tinted ? 0.16 : 0.10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 8, 8);
    }
    QColor foreground = m_colour;
    if (!isEnabled()) {
        foreground.setAlphaF(0.45);
    }
    const double left = box.left() + kBoxPadH;
    painter.drawPixmap(QPointF(left, box.center().y() - kIcon / 2.0),
                       IconFont::pixmap(m_icon, kIcon, foreground, devicePixelRatioF()));
    painter.setFont(labelFont());
    painter.setPen(foreground);
    painter.drawText(QRectF(left + kIcon + kIconGap, box.top(), box.right() - left, box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}
