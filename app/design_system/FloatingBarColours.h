#pragma once

#include <QColor>

// The floating caption bar's own colours: the bar is dark in every theme, so they are the
// same in both.
struct FloatingBarColours {
    // Body text, control labels and icons.
    static QColor text() { return QColor::fromRgba(0xFFD6D6D6); }
    // Secondary text, the idle dot, the drag handle and the reader's labels.
    static QColor secondary() { return QColor::fromRgba(0xFFB8B8BC); }
    // The paused dot and the follow and start controls.
    static QColor blue() { return QColor::fromRgba(0xFF7AAFFF); }
    // The running dot and the stop control.
    static QColor red() { return QColor::fromRgba(0xFFFF6B6B); }
    // The translation, amber on the black bar.
    static QColor translation() { return QColor::fromRgba(0xFFFFC107); }
    static QColor background() { return QColor(Qt::black); }
    static QColor border() { return QColor::fromRgba(0xFF3A3A3D); }
};
