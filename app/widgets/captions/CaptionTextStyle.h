#pragma once

#include <QColor>
#include <QFont>

// A caption text style: size in logical pixels, weight, colour and a line height that is the
// size times a factor, so lines are whole pixels and every line of a text is equally tall.
struct CaptionTextStyle {
    double pixelSize = 14;
    QFont::Weight weight = QFont::Normal;
    double lineFactor = 1.0;
    QColor colour;

    // The font at the given text scale (Latin families first, Noto CJK for Chinese).
    QFont font(double textScale = 1.0) const;
    // The line height at the given text scale, never below one pixel (a font without metrics
    // must not divide anything by zero).
    double lineHeight(double textScale = 1.0) const;

    bool operator==(const CaptionTextStyle&) const = default;
};
