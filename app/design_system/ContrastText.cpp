/*
 * Picks a readable text colour for a fill by comparing contrast ratios of relative luminance,
 * ignoring alpha.
 */
#include "app/design_system/ContrastText.h"

#include <algorithm>
#include <cmath>

namespace {

double luminance(const QColor& colour) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

} // namespace

double ContrastText::ratio(const QColor& a, const QColor& b) {
    const double x = luminance(a);
    const double y = luminance(b);
    // The order of the colours does not matter; black and white give 1.05 / 0.05 = 21.
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor ContrastText::on(const QColor& fill, const QColor& preferred, const QColor& other) {
    if (ratio(fill, preferred) >= kMinimum) {
        return preferred;
    }
    // Below the minimum the better of the two wins, even if neither reaches it, and a tie keeps
    // `preferred`.
    return ratio(fill, other) > ratio(fill, preferred) ? other : preferred;
}
