#pragma once

#include <QColor>
#include <QString>

// The colours that carry meaning in the summary views.
struct SummaryColours {
    static QColor accent() { return QColor::fromRgba(0xFF1762C4); }
    static QColor success() { return QColor::fromRgba(0xFF18794E); }
    static QColor danger() { return QColor::fromRgba(0xFFB4232E); }
    static QColor notice() { return QColor::fromRgba(0xFF8A5900); }
    static QColor disabled() { return QColor::fromRgba(0xFF8E8E93); }
    static QColor border() { return QColor::fromRgba(0xFFC7C7CC); }
    // The boxes and cards are white whatever the theme (see FixedBrightness for their text).
    static QColor card() { return QColor(Qt::white); }
    // The card border: `border` at 30 % opacity.
    static QColor cardBorder() { return QColor::fromRgba(0x4DC7C7CC); }
    // The accent at 30 % opacity: the type selector's border.
    static QColor accentBorder() { return QColor::fromRgba(0x4D1762C4); }
    // The light grey tile of a kind without a summary.
    static QColor tile() { return QColor::fromRgba(0xFFEFEFF4); }
    // Style sheet form of a colour, alpha first where it has one.
    static QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }
};
