#pragma once

#include "app/design_system/Brightness.h"

#include <QColor>
#include <QFrame>

// A frame painted as a rounded box with its own fill and border, keeping one theme brightness
// for what it holds (see FixedBrightness). Painted rather than styled: a style sheet would
// hand its children the application's palette again, and so the other theme's text colour.
class RoundedBox : public QFrame {
    Q_OBJECT

public:
    explicit RoundedBox(Brightness brightness, QWidget* parent = nullptr);

    void setBox(const QColor& fill, const QColor& border, qreal borderWidth, qreal radius);
    const QColor& fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
    qreal m_borderWidth = 1;
    qreal m_radius = 8;
};
