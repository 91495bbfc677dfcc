#pragma once

#include <QColor>

// Text on a fill the theme gives for its meaning (danger, accent): the theme's text colour for
// it where that reads, else the other one offered.
struct ContrastText {
    // The smallest contrast body text needs (WCAG AA).
    static constexpr double kMinimum = 4.5;

    // WCAG contrast ratio of two opaque colours, 1 to 21.
    static double ratio(const QColor& a, const QColor& b);
    // `preferred` when it reaches kMinimum on `fill`, else whichever of the two contrasts more.
    static QColor on(const QColor& fill, const QColor& preferred, const QColor& other);
};
