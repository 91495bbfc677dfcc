/*
 * Works out the shift and opacity of a sliding entrance at progress t. startOffset gives the shift
 * at the beginning, and frameAtProgress shrinks it to nothing as the curve runs to 1.
 */
#include "app/widgets/SlideInWidget.h"

SlideInWidget::SlideInWidget(QWidget* child, SlideDirection direction,
                             std::chrono::milliseconds duration, std::chrono::milliseconds delay,
                             QEasingCurve curve, qreal offset, QWidget* parent)
    : EntranceWidget(child, delay, duration, parent)
    , m_direction(direction)
    , m_curve(std::move(curve))
    , m_offset(offset) {}

QPointF SlideInWidget::startOffset(SlideDirection direction) {
    switch (direction) {
    case SlideDirection::top:
        // Widget coordinates grow downwards, so a start above the final place is negative.
        return {0.0, -0.5};
    case SlideDirection::bottom:
        return {0.0, 0.5};
    case SlideDirection::left:
        return {-0.5, 0.0};
    case SlideDirection::right:
        return {0.5, 0.0};
    }
    return {};
}

EntranceFrame SlideInWidget::frameAtProgress(qreal t) const {
    const qreal slide = m_curve.valueForProgress(t);
    // At t = 0.3 the inner progress is 0.5 and the opacity 0.875; from t = 0.6 on it is 1.
    const qreal fade =
        QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::min(t / 0.6, 1.0));
    // From the bottom with the curve at 0.5, the shift is half of 0.5, a quarter of the height.
    return EntranceFrame{fade, startOffset(m_direction) * (1.0 - slide), 1.0};
}
