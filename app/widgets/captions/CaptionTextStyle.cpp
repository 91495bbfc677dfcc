/*
 * Turns a caption style into a font and a line height at a given scale; the font size is rounded
 * to whole pixels and kept at least 1.
 */
#include "app/widgets/captions/CaptionTextStyle.h"

#include "app/design_system/TypeScale.h"

#include <cmath>

QFont CaptionTextStyle::font(double textScale) const {
    QFont font;
    font.setFamilies(TypeScale::families());
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize * textScale))));
    font.setWeight(weight);
    return font;
}

double CaptionTextStyle::lineHeight(double textScale) const {
    const double height = pixelSize * textScale * lineFactor;
    return std::isfinite(height) && height >= 1.0 ? height : 1.0;
}
