#pragma once

#include "app/design_system/Brightness.h"

#include <QPalette>

#include <optional>

// The brightness of a palette, and the override ORVANTA_THEME=light|dark, which wins over the
// desktop's colour scheme (see DesktopColorScheme).
class ThemeBrightness {
public:
    static constexpr const char* kOverrideVariable = "ORVANTA_THEME";

    static Brightness ofPalette(const QPalette& palette);
    static std::optional<Brightness> overridden();
};
