/*
 * Builds the look for one brightness from a single token set: the palette widgets inherit, the
 * named colour roles and the default font. `orvantaTheme` picks the tokens and derives the palette
 * and the roles from that same set, so the parts of a theme agree with each other. The remaining
 * functions work out component colours on request from their arguments alone and keep no state.
 */
#include "app/design_system/OrvantaTheme.h"

#include "app/design_system/TypeScale.h"

namespace {

QPalette makePalette(const OrvantaTokens& t) {
    QPalette palette;
    // Active and inactive windows get identical colours, so a window keeps its look when it loses
    // focus. The disabled group starts from the same values and is adjusted below.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, t.background);
        palette.setColor(group, QPalette::WindowText, t.textPrimary);
        palette.setColor(group, QPalette::Base, t.surfaceRaised);
        palette.setColor(group, QPalette::AlternateBase, t.surfaceMuted);
        palette.setColor(group, QPalette::Text, t.textPrimary);
        palette.setColor(group, QPalette::Button, t.surface);
        palette.setColor(group, QPalette::ButtonText, t.textPrimary);
        palette.setColor(group, QPalette::Highlight, t.accent);
        palette.setColor(group, QPalette::HighlightedText, t.onAccent);
        palette.setColor(group, QPalette::Link, t.link);
        palette.setColor(group, QPalette::LinkVisited, t.link);
        palette.setColor(group, QPalette::ToolTipBase, t.surfaceRaised);
        palette.setColor(group, QPalette::ToolTipText, t.textPrimary);
        // The faint text colour reads below 4.5:1 on a field's fill; a hint must stay legible.
        palette.setColor(group, QPalette::PlaceholderText, t.textSecondary);
        palette.setColor(group, QPalette::Mid, t.border);
        palette.setColor(group, QPalette::Midlight, t.divider);
        palette.setColor(group, QPalette::BrightText, t.danger);
    }
    // Has to follow the loop above, which writes textPrimary to these same roles for the disabled
    // group and would otherwise overwrite the fainter colour.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, t.textTertiary);
    }
    return palette;
}

} // namespace

QColor OrvantaTheme::menuColor(Brightness brightness) {
    return brightness == Brightness::dark ? QColor::fromRgba(0xFF24272E) : QColor(Qt::white);
}

QColor OrvantaTheme::disabledFieldBorder(const OrvantaTokens& tokens, Brightness brightness) {
    return brightness == Brightness::light ? QColor::fromRgba(0xFF88888D) : tokens.border;
}

std::optional<QColor> OrvantaTheme::filledButtonBackground(const OrvantaTokens& tokens,
                                                           ButtonState state) {
    if (state.disabled) {
        return std::nullopt;
    }
    if (state.pressed) {
        // For the light accent 0xFF2563EB this gives 0xFF1E51C1: red 37 becomes 30, green 99
        // becomes 81, blue 235 becomes 193, and alpha stays 255.
        return OrvantaTokens::lerpColor(tokens.accent, Qt::black, 0.18);
    }
    if (state.hovered) {
        return OrvantaTokens::lerpColor(tokens.accent, Qt::black, 0.1);
    }
    return tokens.accent;
}

OrvantaTheme orvantaTheme(Brightness brightness) {
    const OrvantaTokens& t = OrvantaTokens::forBrightness(brightness);
    OrvantaTheme theme;
    theme.brightness = brightness;
    theme.tokens = t;
    // Filled by position, so the values must keep the field order of OrvantaColorScheme; swapping
    // two colours would still compile.
    theme.colorScheme =
        OrvantaColorScheme{brightness,      t.accent, t.onAccent, t.surface, t.textPrimary,
                           t.textSecondary, t.border, t.divider,  t.danger};
    theme.palette = makePalette(t);
    theme.font = TypeScale::font(TextStyle::bodyMedium);
    return theme;
}
