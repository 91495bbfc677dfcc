#include "app/design_system/OrvantaTheme.h"

#include "app/design_system/CssColour.h"
#include "app/design_system/TypeScale.h"

namespace {

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QPalette makePalette(const OrvantaTokens& t) {
    QPalette palette;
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
        palette.setColor(group, QPalette::PlaceholderText, t.textTertiary);
        palette.setColor(group, QPalette::Mid, t.border);
        palette.setColor(group, QPalette::Midlight, t.divider);
        palette.setColor(group, QPalette::BrightText, t.danger);
    }
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, t.textTertiary);
    }
    return palette;
}

QString makeStyleSheet(const OrvantaTokens& t, Brightness brightness) {
    const QColor disabledFill = withAlpha(t.textPrimary, 0.12);
    const QColor disabledText = withAlpha(t.textPrimary, 0.38);
    const QColor hovered = *OrvantaTheme::filledButtonBackground(t, {true, false, false});
    const QColor pressed = *OrvantaTheme::filledButtonBackground(t, {true, true, false});
    QString sheet;
    sheet +=
        QStringLiteral("QMainWindow, QDialog { background: %1; }\n").arg(cssColour(t.background));
    sheet += QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %1; "
                            "background: %1; border: none; min-height: 1px; max-height: 1px; }\n")
                 .arg(cssColour(t.divider));
    sheet += QStringLiteral("QFrame[frameShape=\"5\"] { min-height: 0; max-height: 16777215px; "
                            "min-width: 1px; max-width: 1px; }\n");
    sheet += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; "
                            "border-radius: 10px; padding: 4px; }\n"
                            "QMenu::item { padding: 6px 14px; border-radius: 6px; }\n"
                            "QMenu::item:selected { background: %4; }\n"
                            "QMenu::separator { height: 1px; background: %5; margin: 4px 6px; }\n")
                 .arg(cssColour(OrvantaTheme::menuColor(brightness)), cssColour(t.textPrimary),
                      cssColour(t.border), cssColour(t.selection), cssColour(t.divider));
    sheet += QStringLiteral(
                 "QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox { background: %1; "
                 "color: %2; border: 1px solid %3; border-radius: 8px; padding: 6px 10px; "
                 "selection-background-color: %4; selection-color: %5; }\n"
                 "QLineEdit, QComboBox, QSpinBox { min-height: 30px; }\n"
                 "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, "
                 "QSpinBox:focus { border: 2px solid %4; padding: 5px 9px; }\n"
                 "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, "
                 "QComboBox:disabled, QSpinBox:disabled { border: 1px solid %6; color: %7; }\n")
                 .arg(cssColour(t.surfaceRaised), cssColour(t.textPrimary), cssColour(t.border),
                      cssColour(t.accent), cssColour(t.onAccent),
                      cssColour(OrvantaTheme::disabledFieldBorder(t, brightness)),
                      cssColour(disabledText));
    sheet += QStringLiteral(
                 "QPushButton[variant=\"filled\"] { background: %1; color: %2; border: none; "
                 "border-radius: 8px; padding: 8px 16px; font-size: 14px; font-weight: 600; }\n"
                 "QPushButton[variant=\"filled\"]:hover { background: %3; }\n"
                 "QPushButton[variant=\"filled\"]:pressed { background: %4; }\n"
                 "QPushButton[variant=\"filled\"]:disabled { background: %5; color: %6; }\n")
                 .arg(cssColour(t.accent), cssColour(t.onAccent), cssColour(hovered),
                      cssColour(pressed), cssColour(disabledFill), cssColour(disabledText));
    sheet += QStringLiteral(
                 "QPushButton[variant=\"outlined\"] { background: transparent; color: %1; "
                 "border: 1px solid %2; border-radius: 8px; padding: 8px 16px; }\n"
                 "QPushButton[variant=\"outlined\"]:hover { background: %3; }\n"
                 "QPushButton[variant=\"outlined\"]:disabled { color: %4; border-color: %5; }\n")
                 .arg(cssColour(t.textPrimary), cssColour(t.border),
                      cssColour(withAlpha(t.textPrimary, 0.06)), cssColour(disabledText),
                      cssColour(disabledFill));
    sheet +=
        QStringLiteral("QPushButton[variant=\"text\"] { background: transparent; color: %1; "
                       "border: none; border-radius: 8px; padding: 8px 12px; }\n"
                       "QPushButton[variant=\"text\"]:hover { background: %2; }\n"
                       "QPushButton[variant=\"text\"]:disabled { color: %3; }\n")
            .arg(cssColour(t.link), cssColour(withAlpha(t.link, 0.08)), cssColour(disabledText));
    sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; "
                            "border-radius: 6px; padding: 4px 8px; }\n")
                 .arg(cssColour(t.surfaceRaised), cssColour(t.textPrimary), cssColour(t.border));
    return sheet;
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
    theme.colorScheme =
        OrvantaColorScheme{brightness,      t.accent, t.onAccent, t.surface, t.textPrimary,
                           t.textSecondary, t.border, t.divider,  t.danger};
    theme.palette = makePalette(t);
    theme.styleSheet = makeStyleSheet(t, brightness);
    theme.font = TypeScale::font(TextStyle::bodyMedium);
    return theme;
}
