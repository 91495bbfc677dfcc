#pragma once

#include <QMargins>

class QWidget;

// Fixed gaps and insets used by every screen.
class AppSpacing {
public:
    // An empty box of the given width or height, for layouts.
    static QWidget* hGap(int width, QWidget* parent = nullptr);
    static QWidget* vGap(int height, QWidget* parent = nullptr);

    static QMargins all(int value) { return QMargins(value, value, value, value); }
    // Right and bottom insets; left and top stay 0.
    static QMargins only(int right = 0, int bottom = 0) { return QMargins(0, 0, right, bottom); }
    // 8 left and right, 4 top and bottom.
    static QMargins symmetric() { return QMargins(8, 4, 8, 4); }
};
