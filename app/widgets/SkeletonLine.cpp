/*
 * Draws a rounded placeholder bar with a band of another grey moving from left to right. An
 * endless animation changes the shimmer value and asks for a repaint; paintEvent turns that value
 * into three gradient stops through gradientStops. The first show event starts the animation.
 */
#include "app/widgets/SkeletonLine.h"

#include <QEasingCurve>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

SkeletonLine::SkeletonLine(qreal widthFactor, int height, QWidget* parent)
    : QWidget(parent)
    , m_widthFactor(std::clamp<qreal>(widthFactor, 0.0, 1.0))
    , m_height(height) {
    setFixedHeight(m_height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    // The range reaches beyond 0..1 so that the band is fully outside the bar at both ends, and
    // the jump from 2 back to -1 cannot be seen.
    m_animation->setStartValue(-1.0);
    m_animation->setEndValue(2.0);
    m_animation->setDuration(1500);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shimmer = value.toReal();
        update();
    });
}

std::array<qreal, 3> SkeletonLine::gradientStops(qreal v) {
    // For v = 0.25 the stops are 0, 0.25 and 0.75. For v = -1 they are all 0, and for v = 2 all 1.
    return {std::clamp(v - 0.5, 0.0, 1.0), std::clamp(v, 0.0, 1.0), std::clamp(v + 0.5, 0.0, 1.0)};
}

QSize SkeletonLine::sizeHint() const {
    return {200, m_height};
}

void SkeletonLine::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Leaves a running sweep alone when the widget is shown again.
    if (m_animation->state() != QAbstractAnimation::Running) {
        m_animation->start();
    }
}

void SkeletonLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A factor of 0.6 in a widget 200 wide paints 120; the rest stays empty.
    const QRectF box(0, 0, width() * m_widthFactor, height());
    const auto stops = gradientStops(m_shimmer);
    QLinearGradient gradient(box.topLeft(), box.topRight());
    // The order matters: a later colour at the same position replaces the earlier one, so when the
    // stops coincide the outer grey wins and the bar is plain.
    gradient.setColorAt(stops[0], QColor::fromRgba(0xFFE5E5EA));
    gradient.setColorAt(stops[1], QColor::fromRgba(0xFFD1D1D6));
    gradient.setColorAt(stops[2], QColor::fromRgba(0xFFE5E5EA));
    QPainterPath path;
    path.addRoundedRect(box, 4, 4);
    painter.fillPath(path, gradient);
}
