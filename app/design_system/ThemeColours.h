#pragma once

#include "app/design_system/OrvantaTokens.h"

#include <QPalette>
#include <QString>

struct OrvantaTheme;

// The colour-carrying parts of a theme as they are put on the application (palette, design
// tokens, style sheet) and their blend from one theme to another, for the theme change
// animation.
struct ThemeColours {
    QPalette palette;
    OrvantaTokens tokens;
    QString styleSheet;

    static ThemeColours of(const OrvantaTheme& theme);

    // Every colour interpolated per ARGB channel towards `to` at `t`; t <= 0 gives this set
    // and t >= 1 gives `to` exactly. Style sheets blend their rgba() values when both come
    // from the same template (only the colours differ); otherwise the target sheet applies at
    // once, since it also carries measures.
    ThemeColours lerp(const ThemeColours& to, double t) const;

    static QString lerpStyleSheet(const QString& from, const QString& to, double t);
    // The palette part of `lerp`: roles that neither palette sets stay unset.
    static QPalette lerpPalette(const QPalette& from, const QPalette& to, double t);

    bool operator==(const ThemeColours&) const = default;
};
