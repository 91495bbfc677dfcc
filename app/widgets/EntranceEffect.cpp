/*
 * Keeps one animation frame and draws the source's picture with that frame's opacity and
 * transform.
 */
#include "app/widgets/EntranceEffect.h"

#include <QPainter>

EntranceEffect::EntranceEffect(QObject* parent)
    : QGraphicsEffect(parent) {}

void EntranceEffect::setFrame(qreal opacity, QPointF offset, qreal scale) {
    m_opacity = opacity;
    m_offset = offset;
    m_scale = scale;
    update();
}

void EntranceEffect::draw(QPainter* painter) {
    if (m_opacity <= 0.0) {
        return;
    }
    // At rest the source is drawn directly, with no pixmap in between.
    if (m_opacity >= 1.0 && m_offset.isNull() && qFuzzyCompare(m_scale, 1.0)) {
        drawSource(painter);
        return;
    }
    QPoint origin;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &origin);
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(m_offset);
    // Moving the centre to the origin and back keeps it fixed: at scale 0.5 a source 100 wide
    // spans 25 to 75.
    painter->translate(bounds.center());
    painter->scale(m_scale, m_scale);
    painter->translate(-bounds.center());
    painter->drawPixmap(origin, picture);
    painter->restore();
}
