#pragma once

#include "app/design_system/Brightness.h"
#include "app/design_system/OrvantaTokens.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <optional>

// The colour roles of the theme that views may ask for by name.
struct OrvantaColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary;
    QColor onPrimary;
    QColor surface;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor outlineVariant;
    QColor error;
};

// The interaction state of a button, as the style draws it.
struct ButtonState {
    bool hovered = false;
    bool pressed = false;
    bool disabled = false;
};

// The application look for one brightness: a palette and the default font made from the
// design tokens; `OrvantaStyle` draws the components from them.
struct OrvantaTheme {
    Brightness brightness = Brightness::light;
    OrvantaTokens tokens;
    OrvantaColorScheme colorScheme;
    QPalette palette;
    QFont font;

    // Fixed component measures of the theme.
    static constexpr int kDividerThickness = 1;
    static constexpr int kMenuRadius = 10;
    static constexpr int kSnackBarWidth = 420;
    static constexpr int kSnackBarRadius = 8;
    static constexpr int kFieldRadius = 8;
    static constexpr int kFieldMinHeight = 44;
    static constexpr int kButtonRadius = 8;

    // Pop-up menu fill: 0xFF24272E when dark, white when light.
    static QColor menuColor(Brightness brightness);
    // Border of a disabled input field.
    static QColor disabledFieldBorder(const OrvantaTokens& tokens, Brightness brightness);
    // Fill of a filled button: pressed darkens the accent 18 % towards black (also while
    // hovered), hovered 10 %; nothing when disabled, where the style's default applies.
    static std::optional<QColor> filledButtonBackground(const OrvantaTokens& tokens,
                                                        ButtonState state);
};

OrvantaTheme orvantaTheme(Brightness brightness);
