#pragma once

#include <QPointF>

// How an entering element is drawn at one moment: its opacity, its shift as a fraction of its
// own width and height, and its scale.
struct EntranceFrame {
    qreal opacity = 0.0;
    QPointF offsetFraction;
    qreal scale = 1.0;
};
