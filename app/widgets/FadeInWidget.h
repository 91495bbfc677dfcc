#pragma once

#include "app/widgets/EntranceWidget.h"

#include <QEasingCurve>

// Fades its child in (0 -> 1) after `delay`, over `duration` with an ease-out-cubic curve.
class FadeInWidget : public EntranceWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDuration{300};

    explicit FadeInWidget(QWidget* child, std::chrono::milliseconds delay = {},
                          std::chrono::milliseconds duration = kDuration,
                          QEasingCurve curve = QEasingCurve::OutCubic, QWidget* parent = nullptr);

protected:
    EntranceFrame frameAtProgress(qreal t) const override;

private:
    QEasingCurve m_curve;
};
