#pragma once

#include "app/widgets/EntranceWidget.h"

#include <QEasingCurve>

// Grows its child from `beginScale` to full size with an ease-out-back curve while fading it
// in with an ease-out curve, over `duration`.
class ScaleInWidget : public EntranceWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDuration{400};

    explicit ScaleInWidget(QWidget* child, std::chrono::milliseconds duration = kDuration,
                           std::chrono::milliseconds delay = {},
                           QEasingCurve curve = QEasingCurve::OutBack, qreal beginScale = 0.95,
                           QWidget* parent = nullptr);

protected:
    EntranceFrame frameAtProgress(qreal t) const override;

private:
    QEasingCurve m_curve;
    qreal m_beginScale;
};
