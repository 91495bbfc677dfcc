#pragma once

#include "app/design_system/Brightness.h"

#include <QColor>
#include <QMetaType>

class QObject;

// The seventeen design colours of the interface, in a dark and a light set. Views read them
// through `of`, at paint time for custom-painted widgets.
struct OrvantaTokens {
    QColor background;
    QColor sidebar;
    QColor surface;
    QColor surfaceMuted;
    QColor surfaceRaised;
    QColor textPrimary;
    QColor textSecondary;
    QColor textTertiary;
    QColor divider;
    QColor border;
    QColor link;
    QColor accent;
    QColor onAccent;
    QColor selection;
    QColor danger;
    QColor success;
    QColor warning;

    static const OrvantaTokens& dark();
    static const OrvantaTokens& light();
    static const OrvantaTokens& forBrightness(Brightness brightness);

    // The tokens of the theme in effect for `object`: the set attached to it or its nearest
    // ancestor (see attach), else the set attached to the application, else the built-in set
    // matching the brightness of the widget's (or the application's) palette.
    static OrvantaTokens of(const QObject* object);
    // Makes `tokens` the theme tokens of `object` and everything below it.
    static void attach(QObject* object, const OrvantaTokens& tokens);

    // Colour-by-colour interpolation towards `other` at `t` (alpha included); without another
    // set this set is returned unchanged.
    OrvantaTokens lerp(const OrvantaTokens* other, double t) const;

    // Linear interpolation of two colours per ARGB channel.
    static QColor lerpColor(const QColor& a, const QColor& b, double t);

    // The brightness these colours are for, judged by their background.
    Brightness brightness() const {
        return background.lightnessF() < 0.5 ? Brightness::dark : Brightness::light;
    }

    bool operator==(const OrvantaTokens&) const = default;
};

Q_DECLARE_METATYPE(OrvantaTokens)
