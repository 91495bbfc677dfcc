#pragma once

#include "app/widgets/EntranceWidget.h"
#include "app/widgets/SlideDirection.h"

#include <QEasingCurve>

// Slides its child in from half its own size away in `direction`, with an ease-out-cubic
// curve; the opacity goes 0 -> 1 during the first 60 % of the run.
class SlideInWidget : public EntranceWidget {
    Q_OBJECT

public:
    SlideInWidget(QWidget* child, SlideDirection direction, std::chrono::milliseconds duration,
                  std::chrono::milliseconds delay = {}, QEasingCurve curve = QEasingCurve::OutCubic,
                  qreal offset = 50, QWidget* parent = nullptr);

    SlideDirection direction() const { return m_direction; }
    // Kept for callers that pass it; the start shift is always half the child's size.
    qreal offset() const { return m_offset; }

    // The start shift as a fraction of the child's width and height.
    static QPointF startOffset(SlideDirection direction);

protected:
    EntranceFrame frameAtProgress(qreal t) const override;

private:
    SlideDirection m_direction;
    QEasingCurve m_curve;
    qreal m_offset;
};
