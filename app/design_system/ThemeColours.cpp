/*
 * Blends the colours of two themes for a given progress between 0 and 1. The palette is mixed role
 * by role, the tokens through their own `lerp`, and the style sheet by cutting it into plain text
 * and rgba() colours, mixing the colours and joining the pieces again. The functions keep no state
 * between calls, so a step depends only on its two ends and `t`.
 */
#include "app/design_system/ThemeColours.h"

#include "app/design_system/CssColour.h"
#include "app/design_system/OrvantaTheme.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// The form in which the theme writes every colour of its style sheet.
const QRegularExpression& rgbaPattern() {
    // Matches only this exact spelling, with one space after each comma. A colour written in
    // another way stays part of the surrounding text, so it has to be equal in both sheets for
    // them to blend.
    static const QRegularExpression pattern(
        QStringLiteral(R"(rgba\((\d{1,3}), (\d{1,3}), (\d{1,3}), (\d+(?:\.\d+)?)\))"));
    return pattern;
}

struct SheetParts {
    QStringList text; // the text around the colours: one more entry than colours
    QList<QColor> colours;
};

SheetParts splitSheet(const QString& sheet) {
    SheetParts parts;
    qsizetype position = 0;
    auto matches = rgbaPattern().globalMatch(sheet);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        parts.text.append(sheet.mid(position, match.capturedStart() - position));
        const auto channel = [&match](int n) { return std::min(match.captured(n).toInt(), 255); };
        QColor colour(channel(1), channel(2), channel(3));
        colour.setAlphaF(std::clamp(match.captured(4).toFloat(), 0.0F, 1.0F));
        parts.colours.append(colour);
        position = match.capturedEnd();
    }
    // The rest after the last colour is added even when empty, which keeps `text` one entry longer
    // than `colours`. A sheet without colours gives one text entry.
    parts.text.append(sheet.mid(position));
    return parts;
}

QColor blendSheetColour(const QColor& a, const QColor& b, double t) {
    // Channels as the sheet writes them: whole numbers for red, green and blue, the alpha as
    // a fraction, so it is blended as one rather than in 255 steps.
    const auto channel = [t](int from, int to) {
        return static_cast<int>(std::lround(from + (to - from) * t));
    };
    QColor colour(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
    // An alpha of 0.2 towards 0.6 at 0.5 gives 0.4.
    colour.setAlphaF(static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
    return colour;
}

} // namespace

QPalette ThemeColours::lerpPalette(const QPalette& from, const QPalette& to, double t) {
    // Starting from the target leaves roles with equal colours untouched, along with whatever
    // brush the target has there; `setColor` would replace it with a solid one.
    QPalette blended = to;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = static_cast<QPalette::ColorGroup>(g);
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = static_cast<QPalette::ColorRole>(r);
            // Roles neither theme sets stay unset, so the style keeps providing them.
            if (!from.isBrushSet(group, role) && !to.isBrushSet(group, role)) {
                continue;
            }
            const QColor a = from.color(group, role);
            const QColor b = to.color(group, role);
            if (a != b) {
                blended.setColor(group, role, OrvantaTokens::lerpColor(a, b, t));
            }
        }
    }
    return blended;
}

ThemeColours ThemeColours::of(const OrvantaTheme& theme) {
    return ThemeColours{theme.palette, theme.tokens, theme.styleSheet};
}

ThemeColours ThemeColours::lerp(const ThemeColours& to, double t) const {
    // The ends are returned as they are, so a finished blend compares equal to its target and
    // carries no rounding.
    if (t <= 0.0) {
        return *this;
    }
    if (t >= 1.0) {
        return to;
    }
    return ThemeColours{lerpPalette(palette, to.palette, t), tokens.lerp(&to.tokens, t),
                        lerpStyleSheet(styleSheet, to.styleSheet, t)};
}

QString ThemeColours::lerpStyleSheet(const QString& from, const QString& to, double t) {
    if (t <= 0.0) {
        return from;
    }
    if (t >= 1.0 || from == to) {
        return to;
    }
    const SheetParts a = splitSheet(from);
    const SheetParts b = splitSheet(to);
    // Equal text lists also mean equally many colours, because each list has one entry more than
    // its colours. The loop below relies on this when it indexes both sheets with the same `i`.
    if (a.text != b.text) {
        return to;
    }
    QString blended = a.text.first();
    for (qsizetype i = 0; i < a.colours.size(); ++i) {
        blended += cssColour(blendSheetColour(a.colours[i], b.colours[i], t));
        blended += a.text[i + 1];
    }
    return blended;
}
