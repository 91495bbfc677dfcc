/*
 * Supplies the scale and opacity for an entrance at progress t, while the base class receives the
 * child and the timings.
 */
#include "app/widgets/ScaleInWidget.h"

ScaleInWidget::ScaleInWidget(QWidget* child, std::chrono::milliseconds duration,
                             std::chrono::milliseconds delay, QEasingCurve curve, qreal beginScale,
                             QWidget* parent)
    : EntranceWidget(child, delay, duration, parent)
    , m_curve(std::move(curve))
    , m_beginScale(beginScale) {}

EntranceFrame ScaleInWidget::frameAtProgress(qreal t) const {
    // From 0.95, a curve value of 0.5 gives 0.975 and 1 gives full size; OutBack passes 1 on its
    // way, so the child briefly grows beyond it.
    const qreal scale = m_beginScale + (1.0 - m_beginScale) * m_curve.valueForProgress(t);
    const qreal fade = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t);
    return EntranceFrame{fade, {}, scale};
}
