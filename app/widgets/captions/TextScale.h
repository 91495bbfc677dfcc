#pragma once

class QWidget;

// The text scale of the interface: the desktop's font scaling, read from the screen's logical
// dots per inch (96 is 1.0); a window may set its own with `set` (tests fix it this way).
class TextScale {
public:
    static double of(const QWidget* widget);
    static void set(QWidget* window, double scale);
};
