#pragma once

#include <QColor>

// The colours that carry meaning in the summary views.
struct SummaryColours {
    static QColor accent() { return QColor::fromRgba(0xFF1762C4); }
    static QColor success() { return QColor::fromRgba(0xFF18794E); }
    static QColor danger() { return QColor::fromRgba(0xFFB4232E); }
    static QColor notice() { return QColor::fromRgba(0xFF8A5900); }
    static QColor disabled() { return QColor::fromRgba(0xFF8E8E93); }
    static QColor border() { return QColor::fromRgba(0xFFC7C7CC); }
};
