#pragma once

class QAbstractButton;

// The button looks of the theme; a plain QPushButton keeps the style's usual look.
enum class ButtonVariant { filled, outlined, text };

// Gives `button` the look of `variant` (a property `OrvantaStyle` draws by).
void setButtonVariant(QAbstractButton* button, ButtonVariant variant);
