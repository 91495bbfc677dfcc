#pragma once

#include <QRect>
#include <QSize>

#include <vector>

namespace toolkit {
struct Display;
}

// The sizes of the floating caption window, as pure functions of the display's work area.
namespace FloatingWindowGeometry {

inline constexpr int kSideMargin = 32;
inline constexpr int kMinimumWidth = 360;
inline constexpr int kMinimumHeight = 192;
inline constexpr int kCompactReadingHeight = 192;
inline constexpr int kExpandedReadingHeight = 420;

// `value` limited to low..high; a range that closed up keeps `low`.
int clampTo(int value, int low, int high);

// The visible rectangle of the display that holds the centre of `windowBounds`, else of the
// primary display.
QRect workArea(const QRect& windowBounds, const std::vector<toolkit::Display>& displays,
               const toolkit::Display& primary);

// 0.55 of the width within 480..720, never wider than the area less the side margin.
int defaultWidth(int areaWidth);

// 0.55 of the height up to 480, raised to the reading floor, never taller than the area less
// the side margin.
int heightCap(int areaHeight, int readingFloor);

} // namespace FloatingWindowGeometry
