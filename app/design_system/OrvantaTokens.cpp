/*
 * Holds the two built-in colour sets, finds the set that applies to an object and blends one set
 * into another. A set is attached as a dynamic property, and the lookup climbs the parent chain to
 * the application before it falls back to judging a palette's brightness. Blending goes field by
 * field through `lerpColor`, which is also usable on its own for single colours.
 */
#include "app/design_system/OrvantaTokens.h"

#include "app/design_system/DynamicProperty.h"
#include "app/design_system/ThemeBrightness.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kTokensProperty = "orvantaTokens";

QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}

// The values are matched to the fields of OrvantaTokens by position, here and in `makeLight`. All
// seventeen are colours, so a new or moved field must be changed in both lists at the same place;
// the compiler won't notice a swap.
OrvantaTokens makeDark() {
    return OrvantaTokens{
        argb(0xFF17191E), argb(0xFF0F1114), argb(0xFF17191E), argb(0xFF0F1114), argb(0xFF1F2228),
        argb(0xFFECEEF2), argb(0xFFA3A9B4), argb(0xFF7D8490), argb(0xFF262A31), argb(0xFF343942),
        argb(0xFF7AAFFF), argb(0xFF2F6EEB), argb(0xFFFFFFFF), argb(0xFF22262D), argb(0xFFFF6161),
        argb(0xFF45D38F), argb(0xFFF4C066),
    };
}

OrvantaTokens makeLight() {
    return OrvantaTokens{
        argb(0xFFFFFFFF), argb(0xFFF4F5F7), argb(0xFFFFFFFF), argb(0xFFF4F5F7), argb(0xFFFFFFFF),
        argb(0xFF15171C), argb(0xFF5D6470), argb(0xFF767C87), argb(0xFFE6E8EC), argb(0xFFD3D7DD),
        argb(0xFF2563EB), argb(0xFF2563EB), argb(0xFFFFFFFF), argb(0xFFE5E8ED), argb(0xFFD92D2D),
        argb(0xFF15803D), argb(0xFF9A5B00),
    };
}

std::optional<OrvantaTokens> tokensAttachedTo(const QObject* object) {
    if (!object) {
        return std::nullopt;
    }
    const QVariant value = DynamicProperty::of(object, kTokensProperty);
    // An object without the property, or with a value of another type under that name, counts as
    // having no set, so the search goes on.
    if (value.canConvert<OrvantaTokens>() && value.isValid()) {
        return value.value<OrvantaTokens>();
    }
    return std::nullopt;
}

} // namespace

// Built on the first call and kept until the program ends, so the returned reference can be held;
// the same goes for `light`.
const OrvantaTokens& OrvantaTokens::dark() {
    static const OrvantaTokens tokens = makeDark();
    return tokens;
}

const OrvantaTokens& OrvantaTokens::light() {
    static const OrvantaTokens tokens = makeLight();
    return tokens;
}

const OrvantaTokens& OrvantaTokens::forBrightness(Brightness brightness) {
    return brightness == Brightness::dark ? dark() : light();
}

OrvantaTokens OrvantaTokens::of(const QObject* object) {
    // The nearest set wins, which lets a subtree keep a theme other than the application's. A null
    // object skips the loop and gets the application's tokens.
    for (const QObject* current = object; current; current = current->parent()) {
        if (auto tokens = tokensAttachedTo(current)) {
            return *tokens;
        }
    }
    // Asked separately because the application is not normally a parent of its widgets, so the
    // walk above would not reach it.
    if (auto tokens = tokensAttachedTo(QCoreApplication::instance())) {
        return *tokens;
    }
    const auto* widget = qobject_cast<const QWidget*>(object);
    const QPalette palette = widget ? widget->palette() : QGuiApplication::palette();
    return forBrightness(ThemeBrightness::ofPalette(palette));
}

void OrvantaTokens::attach(QObject* object, const OrvantaTokens& tokens) {
    if (object) {
        object->setProperty(kTokensProperty, QVariant::fromValue(tokens));
    }
}

QColor OrvantaTokens::lerpColor(const QColor& a, const QColor& b, double t) {
    const auto channel = [t](int from, int to) {
        // Rounds to the nearest step: 0 towards 255 at 0.5 is 127.5 and gives 128. The clamp keeps
        // a `t` outside 0 to 1 from producing an invalid channel.
        return std::clamp(static_cast<int>(std::lround(from + (to - from) * t)), 0, 255);
    };
    const QRgb x = a.rgba();
    const QRgb y = b.rgba();
    return QColor(channel(qRed(x), qRed(y)), channel(qGreen(x), qGreen(y)),
                  channel(qBlue(x), qBlue(y)), channel(qAlpha(x), qAlpha(y)));
}

OrvantaTokens OrvantaTokens::lerp(const OrvantaTokens* other, double t) const {
    if (!other) {
        return *this;
    }
    const auto mix = [t](const QColor& a, const QColor& b) { return lerpColor(a, b, t); };
    // Listed in declaration order, since this too is filled by position.
    return OrvantaTokens{
        mix(background, other->background),
        mix(sidebar, other->sidebar),
        mix(surface, other->surface),
        mix(surfaceMuted, other->surfaceMuted),
        mix(surfaceRaised, other->surfaceRaised),
        mix(textPrimary, other->textPrimary),
        mix(textSecondary, other->textSecondary),
        mix(textTertiary, other->textTertiary),
        mix(divider, other->divider),
        mix(border, other->border),
        mix(link, other->link),
        mix(accent, other->accent),
        mix(onAccent, other->onAccent),
        mix(selection, other->selection),
        mix(danger, other->danger),
        mix(success, other->success),
        mix(warning, other->warning),
    };
}
