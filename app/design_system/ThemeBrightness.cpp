/*
 * Classifies a palette as dark or light by the lightness of its window colour, and reads a forced
 * brightness from the environment.
 */
#include "app/design_system/ThemeBrightness.h"

#include <QPalette>

Brightness ThemeBrightness::ofPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? Brightness::dark
                                                              : Brightness::light;
}

std::optional<Brightness> ThemeBrightness::overridden() {
    const QString value = qEnvironmentVariable(kOverrideVariable).trimmed().toLower();
    if (value == QLatin1String("dark")) {
        return Brightness::dark;
    }
    if (value == QLatin1String("light")) {
        return Brightness::light;
    }
    // An unset variable or another word such as "auto" means no override; " Dark " still matches
    // after trimming and lower-casing.
    return std::nullopt;
}
