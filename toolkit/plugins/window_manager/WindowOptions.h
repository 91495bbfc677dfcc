#pragma once

#include <QColor>
#include <QSize>

#include <optional>

namespace toolkit {

enum class TitleBarStyle { normal, hidden };

// What the window manager applies once the window is ready to show. Unset fields leave the
// window as it is.
struct WindowOptions {
    std::optional<QSize> size;
    bool center = false;
    std::optional<QColor> backgroundColor;
    bool skipTaskbar = false;
    std::optional<TitleBarStyle> titleBarStyle;
    bool windowButtonVisibility = true;
};

} // namespace toolkit
