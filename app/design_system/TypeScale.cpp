/*
 * Builds the QFont for a text style from three independent lookups: a shared family list, a pixel
 * size and a weight. The last two are switches over the same enum, so a new style needs a look at
 * both. Nothing is cached, and font() returns a fresh object that callers may alter.
 */
#include "app/design_system/TypeScale.h"

QStringList TypeScale::families() {
    return {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("Noto Sans CJK SC")};
}

int TypeScale::pixelSize(TextStyle style) {
    switch (style) {
    case TextStyle::displayLarge:
        return 57;
    case TextStyle::displayMedium:
        return 45;
    case TextStyle::displaySmall:
        return 36;
    case TextStyle::headlineLarge:
        return 32;
    case TextStyle::headlineMedium:
        return 28;
    case TextStyle::headlineSmall:
        return 24;
    case TextStyle::titleLarge:
        return 22;
    case TextStyle::titleMedium:
        return 16;
    case TextStyle::titleSmall:
        return 14;
    case TextStyle::bodyLarge:
        return 16;
    case TextStyle::bodyMedium:
        return 14;
    case TextStyle::bodySmall:
        return 12;
    case TextStyle::labelLarge:
        return 14;
    case TextStyle::labelMedium:
        return 12;
    case TextStyle::labelSmall:
        return 11;
    }
    // Reached just for a value outside the enumerators. With no default label above, compilers can
    // warn when a new style has no size.
    return 14;
}

QFont::Weight TypeScale::weight(TextStyle style) {
    switch (style) {
    case TextStyle::titleMedium:
    case TextStyle::titleSmall:
    case TextStyle::labelLarge:
    case TextStyle::labelMedium:
    case TextStyle::labelSmall:
        return QFont::Medium;
    default:
        // Covers display, headline, body and titleLarge. bodyLarge and titleMedium are both 16
        // pixels, for example, and differ by weight alone.
        return QFont::Normal;
    }
}

QFont TypeScale::font(TextStyle style) {
    QFont font;
    font.setFamilies(families());
    // Pixels, not points, so the size does not depend on the screen's DPI setting.
    font.setPixelSize(pixelSize(style));
    font.setWeight(weight(style));
    return font;
}
