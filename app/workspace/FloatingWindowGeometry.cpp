/*
 * Computes the work area and the size limits of the floating window from its arguments alone, with
 * limits that stop at 0 when an area is narrower or lower than the margin.
 */
#include "app/workspace/FloatingWindowGeometry.h"

#include "toolkit/plugins/window_manager/DisplayInformation.h"

#include <algorithm>
#include <cmath>

namespace FloatingWindowGeometry {

int clampTo(int value, int low, int high) {
    return std::max(low, std::min(value, std::max(low, high)));
}

QRect workArea(const QRect& windowBounds, const std::vector<toolkit::Display>& displays,
               const toolkit::Display& primary) {
    const QPoint centre = windowBounds.center();
    const toolkit::Display* chosen = &primary;
    for (const auto& display : displays) {
        if (QRect(display.visiblePosition, display.size).contains(centre)) {
            chosen = &display;
            break;
        }
    }
    // A display that reports no visible size counts with its full size.
    const QSize size = chosen->visibleSize.isEmpty() ? chosen->size : chosen->visibleSize;
    return QRect(chosen->visiblePosition, size);
}

int defaultWidth(int areaWidth) {
    const int preferred = clampTo(int(std::lround(areaWidth * 0.55)), 480, 720);
    // An area 500 wide prefers 275, which is raised to 480 and then cut to 468.
    return clampTo(preferred, 0, std::max(areaWidth - kSideMargin, 0));
}

int heightCap(int areaHeight, int readingFloor) {
    const int preferred = clampTo(int(std::lround(areaHeight * 0.55)), 0, 480);
    // With a height of 600 and a floor of 400, the preferred 330 rises to 400, below the limit of
    // 568.
    return std::min(std::max(preferred, readingFloor), std::max(areaHeight - kSideMargin, 0));
}

} // namespace FloatingWindowGeometry
