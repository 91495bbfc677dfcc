#pragma once

#include "app/design_system/Brightness.h"

class QWidget;

// Keeps one theme brightness on a widget and everything below it, whatever the application's
// theme: boxes a Part makes white in every theme (the summary cards and type selector) and
// pop-ups of the always-dark floating bar, so that their text stays readable on them.
class FixedBrightness {
public:
    static void apply(QWidget* widget, Brightness brightness);
};
