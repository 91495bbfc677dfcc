#pragma once

#include <QGraphicsEffect>
#include <QPointF>

// Draws a widget faded, shifted and scaled about its centre, for the entrance animations.
// The widget itself keeps its geometry; only its picture moves.
class EntranceEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit EntranceEffect(QObject* parent = nullptr);

    // opacity 0..1, offset in pixels, scale about the centre.
    void setFrame(qreal opacity, QPointF offset, qreal scale);
    qreal opacity() const { return m_opacity; }
    QPointF offset() const { return m_offset; }
    qreal scale() const { return m_scale; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_opacity = 0.0;
    QPointF m_offset;
    qreal m_scale = 1.0;
};
