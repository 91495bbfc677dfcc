#pragma once

#include "toolkit/plugins/window_manager/WindowListener.h"
#include "toolkit/plugins/window_manager/WindowOptions.h"

#include <QCoroTask>
#include <QPoint>
#include <QRect>

#include <functional>

namespace toolkit {

// The application's one main window. Geometry is the client area in screen coordinates.
// Operations the window system refuses throw StateError.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    virtual QCoro::Task<void> ensureInitialized() = 0;
    // On the next turn of the event loop: applies `options` (and leaves full screen,
    // un-maximises and restores a minimised window), then awaits `ready`.
    virtual QCoro::Task<void> waitUntilReadyToShow(WindowOptions options,
                                                   std::function<QCoro::Task<void>()> ready) = 0;

    // Listeners are not owned; remove one before it goes away.
    virtual void addListener(WindowListener* listener) = 0;
    virtual void removeListener(WindowListener* listener) = 0;

    virtual QRect bounds() const = 0;
    virtual void setBounds(const QRect& bounds) = 0;
    virtual QSize size() const = 0;
    virtual void setSize(const QSize& size) = 0;
    virtual QPoint position() const = 0;
    virtual void setPosition(const QPoint& position) = 0;
    // Centres the whole window (with its frame) on the work area of its screen.
    virtual void center() = 0;
    virtual void setMinimumSize(const QSize& size) = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    virtual void focus() = 0;
    virtual bool isFocused() const = 0;

    // A hidden title bar keeps the window system's decoration when the window buttons stay
    // visible (no desktop here can show the buttons without it); without buttons the
    // window becomes frameless.
    virtual void setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) = 0;
    virtual void setAsFrameless() = 0;
    virtual void setBackgroundColor(const QColor& color) = 0;
    virtual void setSkipTaskbar(bool skip) = 0;

    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void minimize() = 0;
    // Brings a minimised window back.
    virtual void restore() = 0;

    virtual bool isAlwaysOnTop() const = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual bool hasShadow() const = 0;
    virtual void setHasShadow(bool shadow) = 0;
    virtual bool isResizable() const = 0;
    virtual void setResizable(bool resizable) = 0;

    // Lets the window system move the window with the pointer (a press must be in progress).
    virtual void startDragging() = 0;
};

} // namespace toolkit
