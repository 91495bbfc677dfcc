/*
 * Maps the run's progress through the easing curve to opacity alone; the offset stays zero and the
 * scale 1.
 */
#include "app/widgets/FadeInWidget.h"

FadeInWidget::FadeInWidget(QWidget* child, std::chrono::milliseconds delay,
                           std::chrono::milliseconds duration, QEasingCurve curve, QWidget* parent)
    : EntranceWidget(child, delay, duration, parent)
    , m_curve(std::move(curve)) {}

EntranceFrame FadeInWidget::frameAtProgress(qreal t) const {
    return EntranceFrame{m_curve.valueForProgress(t), {}, 1.0};
}
