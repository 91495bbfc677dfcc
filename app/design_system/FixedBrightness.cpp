#include "app/design_system/FixedBrightness.h"

#include "app/design_system/OrvantaTheme.h"

#include <QWidget>

void FixedBrightness::apply(QWidget* widget, Brightness brightness) {
    const OrvantaTheme theme = orvantaTheme(brightness);
    // Every role marked as set, so that a later change of the application palette leaves
    // this one alone.
    QPalette palette = theme.palette;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            palette.setColor(g, r, palette.color(g, r));
        }
    }
    widget->setPalette(palette);
    OrvantaTokens::attach(widget, theme.tokens);
}
