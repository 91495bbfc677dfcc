#pragma once

#include "app/widgets/captions/CaptionTextStyle.h"

#include <QString>

// Measurements of caption text. Each call makes its own text layout and drops it before it
// returns.
class CaptionMetrics {
public:
    // The probe's line height: with `includeEmoji` rounded up to whole pixels. Lines are laid
    // out at the style's fixed height, so the probe "Ag国" (with an emoji sequence when asked)
    // never makes a line taller than that.
    static double lineHeight(const CaptionTextStyle& style, double textScale,
                             bool includeEmoji = false);
    // The height of `text` wrapped at `width` (at least 1): its number of lines times the line
    // height; an empty text is one line high.
    static double textHeight(const QString& text, const CaptionTextStyle& style, double textScale,
                             double width);
    // The width of one line of `text` in `font`.
    static double textWidth(const QString& text, const QFont& font);
};
