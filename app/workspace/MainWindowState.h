#pragma once

#include <QRect>

// The main window as it was before floating caption mode, so leaving the mode restores it.
struct MainWindowState {
    QRect bounds;
    bool fullScreen = false;
    bool maximized = false;
    bool alwaysOnTop = false;
    bool hasShadow = true;
    bool resizable = true;
};
