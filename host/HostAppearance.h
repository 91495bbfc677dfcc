#pragma once

#include <QColor>

class QWidget;

namespace host {

// The host's dark background, given as the components stand; the window and the delegate
// use the same value, so whichever applies it second changes nothing.
class HostAppearance {
public:
    static QColor darkBackground() { return QColor::fromRgbF(0.059f, 0.067f, 0.078f, 1.0f); }
    // Paints `window`'s own background (not its children's).
    static void applyDarkBackground(QWidget& window);
};

} // namespace host
