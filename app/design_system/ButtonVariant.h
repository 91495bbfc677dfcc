#pragma once

class QAbstractButton;

// The button looks of the theme's style sheet; a plain QPushButton keeps the platform look.
enum class ButtonVariant { filled, outlined, text };

// Gives `button` the look of `variant` (a property the application style sheet selects on).
void setButtonVariant(QAbstractButton* button, ButtonVariant variant);
