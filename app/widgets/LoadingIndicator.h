#pragma once

#include "app/design_system/IconFont.h"
#include "app/widgets/LoadingType.h"

#include <QColor>
#include <QWidget>

// The painted indicator of a LoadingStateWidget (every type except the skeleton lines).
// `rotation` runs 0 -> 1 every 2 s; `pulse` is the 0 -> 1 -> 0 controller value of the
// 1.2 s pulse.
class LoadingIndicator : public QWidget {
    Q_OBJECT

public:
    LoadingIndicator(LoadingType type, bool compact, QColor colour, IconGlyph icon, int itemCount,
                     QWidget* parent = nullptr);

    void setRotation(qreal rotation);
    void setPulse(qreal pulse);

    // 0.8 -> 1.2 through ease-in-out.
    static qreal pulseScale(qreal pulse);
    // Dot `index`: the pulse through ease-in-out on the interval index x 0.3 .. 1.0, mapped
    // onto 0.4 -> 1.0 (its opacity and its scale).
    static qreal dotValue(int index, qreal pulse);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintCircular(QPainter& painter) const;
    void paintLinear(QPainter& painter) const;
    void paintProgress(QPainter& painter) const;
    void paintDots(QPainter& painter) const;
    void paintPulse(QPainter& painter) const;
    void paintCustom(QPainter& painter) const;

    LoadingType m_type;
    bool m_compact;
    QColor m_colour;
    IconGlyph m_icon;
    int m_itemCount;
    qreal m_rotation = 0.0;
    qreal m_pulse = 0.0;
};
