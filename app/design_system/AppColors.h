#pragma once

#include <QColor>

// Fixed brand colours shared by the view elements.
struct AppColors {
    static QColor primary() { return QColor::fromRgba(0xFF1762C4); }
    // The brand blue at 10 % opacity.
    static QColor primarySubtle() {
        QColor colour = primary();
        colour.setAlphaF(0.1f);
        return colour;
    }
};
