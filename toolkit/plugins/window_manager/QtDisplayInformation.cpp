/*
 * Copies the geometry and scale of Qt's screens into Display values, so a result does not follow
 * later screen changes.
 */
#include "toolkit/plugins/window_manager/QtDisplayInformation.h"

#include "toolkit/core/Errors.h"

#include <QGuiApplication>
#include <QScreen>

namespace toolkit {

Display QtDisplayInformation::fromScreen(const QScreen& screen) {
    const QRect available = screen.availableGeometry();
    // A screen "DP-1" that reports no model gets "DP-1" as both id and name.
    return Display{screen.name(),    screen.model().isEmpty() ? screen.name() : screen.model(),
                   screen.size(),    available.topLeft(),
                   available.size(), screen.devicePixelRatio()};
}

std::vector<Display> QtDisplayInformation::allDisplays() const {
    // Without screens the list is simply empty, whereas primaryDisplay throws.
    std::vector<Display> displays;
    for (const QScreen* screen : QGuiApplication::screens()) {
        displays.push_back(fromScreen(*screen));
    }
    return displays;
}

Display QtDisplayInformation::primaryDisplay() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        throw StateError(QStringLiteral("No display is connected"));
    }
    return fromScreen(*screen);
}

} // namespace toolkit
