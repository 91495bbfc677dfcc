/*
 * Finds the text scale for a widget: the nearest override up its parent chain wins, else one is
 * derived from the screen's dots per inch.
 */
#include "app/widgets/captions/TextScale.h"

#include "app/design_system/DynamicProperty.h"

#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* kTextScaleProperty = "orvantaTextScale";
} // namespace

double TextScale::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant set = DynamicProperty::of(w, kTextScaleProperty);
        if (set.isValid()) {
            return set.toDouble();
        }
    }
    const QScreen* screen = widget ? widget->screen() : nullptr;
    // 120 dots per inch give 1.25; without a screen the scale is 1.0.
    const double scale = screen ? screen->logicalDotsPerInchY() / 96.0 : 1.0;
    return std::isfinite(scale) ? std::clamp(scale, 0.5, 4.0) : 1.0;
}

void TextScale::set(QWidget* window, double scale) {
    window->setProperty(kTextScaleProperty, std::clamp(scale, 0.5, 4.0));
}
