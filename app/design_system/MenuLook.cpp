/*
 * Stores look settings as dynamic properties on the QMenu and QAction themselves, where
 * OrvantaStyle finds them while measuring and drawing, without a menu subclass.
 */
#include "app/design_system/MenuLook.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

namespace {

constexpr const char* kItemHeightProperty = "orvantaMenuItemHeight";
constexpr const char* kTextColourProperty = "orvantaMenuTextColour";

} // namespace

void MenuLook::setItemHeight(QMenu* menu, int height) {
    menu->setProperty(kItemHeightProperty, height);
}

int MenuLook::itemHeight(const QWidget* menu) {
    // An unset property converts to 0, which leaves the measured height in force when the style
    // takes the larger.
    return menu ? menu->property(kItemHeightProperty).toInt() : 0;
}

void MenuLook::setTextColour(QAction* action, const QColor& colour) {
    action->setProperty(kTextColourProperty, colour);
}

QColor MenuLook::textColour(const QAction* action) {
    return action ? action->property(kTextColourProperty).value<QColor>() : QColor();
}
