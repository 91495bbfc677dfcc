#pragma once

#include <QByteArray>

// A JSON picture of the text the program's visible windows show: each window with its global
// rectangle and layer (window, dialog, tool, popup), and each visible text-bearing widget, menu
// row or item-view row with its class, object path, text, enabled state, global text and
// visible rectangles and the fit verdict of TextFit.
class VisibleTextDump {
public:
    static QByteArray json();
};
