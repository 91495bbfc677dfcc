#pragma once

#include "app/design_system/Brightness.h"

#include <QPalette>

#include <optional>

// Works out whether the desktop is light or dark. Qt 6.4 has no colour-scheme query, so the
// window colour of the platform palette decides. ORVANTA_THEME=light|dark overrides it.
class ThemeBrightness {
public:
    static constexpr const char* kOverrideVariable = "ORVANTA_THEME";

    static Brightness ofPalette(const QPalette& palette);
    // The brightness of the platform palette (the style's palette when the application
    // palette has been replaced by ours), or the override.
    static Brightness platform();
    static std::optional<Brightness> overridden();
};
