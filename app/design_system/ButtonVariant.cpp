/*
 * Records the chosen look as a string property on the button and has its style set it up again; a
 * null button is ignored.
 */
#include "app/design_system/ButtonVariant.h"

#include <QAbstractButton>
#include <QStyle>

void setButtonVariant(QAbstractButton* button, ButtonVariant variant) {
    if (!button) {
        return;
    }
    const char* name = "filled";
    switch (variant) {
    case ButtonVariant::filled:
        name = "filled";
        break;
    case ButtonVariant::outlined:
        name = "outlined";
        break;
    case ButtonVariant::text:
        name = "text";
        break;
    }
    button->setProperty("variant", QString::fromLatin1(name));
    // The property must be set first, since changing it does not by itself make the style polish
    // the button again.
    button->style()->unpolish(button);
    button->style()->polish(button);
}
