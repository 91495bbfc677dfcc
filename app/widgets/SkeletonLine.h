#pragma once

#include <QWidget>

class QVariantAnimation;

// A placeholder line with a light band sweeping across it every 1.5 s.
class SkeletonLine : public QWidget {
    Q_OBJECT

public:
    explicit SkeletonLine(qreal widthFactor = 1.0, int height = 16, QWidget* parent = nullptr);

    qreal widthFactor() const { return m_widthFactor; }
    // The gradient stops for shimmer value `v` (-1 .. 2): v - 0.5, v, v + 0.5, each in 0..1.
    static std::array<qreal, 3> gradientStops(qreal v);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_widthFactor;
    int m_height;
    qreal m_shimmer = -1.0;
    QVariantAnimation* m_animation = nullptr;
};
