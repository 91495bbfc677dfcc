#pragma once

namespace toolkit {

enum class WindowEvent {
    close,
    focus,
    blur,
    resize,
    move,
    maximize,
    unmaximize,
    minimize,
    restore,
    enterFullScreen,
    leaveFullScreen
};

// Told of the events of the managed window. A close is reported before the window decides
// whether it closes; listeners cannot veto it.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowEvent(WindowEvent event) = 0;
};

} // namespace toolkit
