/*
 * Drives one top-level QWidget through its geometry, flags and state bits, and turns the Qt events
 * it filters from that widget into listener calls. Access goes through window(), which throws once
 * the widget is destroyed, because the widget is not owned here. Flag changes share setFlag, which
 * carries visibility and geometry across the new native window. The minimum size and the resizable
 * flag are kept here as well, since a fixed-size window overwrites its own limits.
 */
#include "toolkit/plugins/window_manager/QtWindowManager.h"

#include "toolkit/core/Errors.h"

#include <QApplication>
#include <QCoroTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>

namespace toolkit {

// Remembers the widget's own minimum size, so that setResizable(true) has a limit to return to
// even if setMinimumSize was not called.
QtWindowManager::QtWindowManager(QWidget* window, QObject* parent)
    : QObject(parent)
    , m_window(window) {
    if (m_window) {
        m_minimumSize = m_window->minimumSize();
        m_window->installEventFilter(this);
    }
}

// The widget may die first; the QPointer is then null and there is no filter to remove.
QtWindowManager::~QtWindowManager() {
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

QWidget& QtWindowManager::window() const {
    if (!m_window) {
        throw StateError(QStringLiteral("The main window is gone"));
    }
    return *m_window;
}

// Only checks that the window still exists. The check runs inside a coroutine, so its error
// reaches the caller when the task is awaited.
QCoro::Task<void> QtWindowManager::ensureInitialized() {
    window();
    co_return;
}

QCoro::Task<void> QtWindowManager::waitUntilReadyToShow(WindowOptions options,
                                                        std::function<QCoro::Task<void>()> ready) {
    // The manager can be destroyed while the coroutine is suspended, so this guard is tested
    // before any member is touched again. `options` and `ready` are taken by value and live in the
    // coroutine frame.
    QPointer<QtWindowManager> self(this);
    // One turn of the event loop first, so whatever the caller starts next builds at once.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    if (!self) {
        throw StateError(QStringLiteral("The window manager is gone"));
    }
    applyOptions(options);
    if (ready) {
        co_await ready();
    }
}

// The order matters: the title bar comes first because it may re-create the window, the special
// states are left before the size is set, and the size is set before centring, which depends on
// it. The button visibility counts only when a title bar style is given.
void QtWindowManager::applyOptions(const WindowOptions& options) {
    if (options.titleBarStyle) {
        setTitleBarStyle(*options.titleBarStyle, options.windowButtonVisibility);
    }
    if (isFullScreen()) {
        setFullScreen(false);
    }
    if (isMaximized()) {
        unmaximize();
    }
    if (isMinimized()) {
        restore();
    }
    if (options.size) {
        setSize(*options.size);
    }
    if (options.center) {
        center();
    }
    if (options.backgroundColor) {
        setBackgroundColor(*options.backgroundColor);
    }
    // Last, because a true value throws; the other options have been applied by then.
    setSkipTaskbar(options.skipTaskbar);
}

// Null and already registered listeners are ignored, so a listener gets each event once.
void QtWindowManager::addListener(WindowListener* listener) {
    if (listener &&
        std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
        m_listeners.push_back(listener);
    }
}

void QtWindowManager::removeListener(WindowListener* listener) {
    std::erase(m_listeners, listener);
}

QRect QtWindowManager::bounds() const {
    return window().geometry();
}

void QtWindowManager::setBounds(const QRect& bounds) {
    setSize(bounds.size());
    setPosition(bounds.topLeft());
}

QSize QtWindowManager::size() const {
    return window().size();
}

// A fixed-size window has equal minimum and maximum sizes, and resize() would be clamped to them;
// setFixedSize moves both limits along with the size.
void QtWindowManager::setSize(const QSize& size) {
    if (m_resizable) {
        window().resize(size);
    } else {
        window().setFixedSize(size);
    }
}

QPoint QtWindowManager::position() const {
    return window().geometry().topLeft();
}

// With the client area at (100, 130) and the frame at (95, 100) the offset is (5, 30), so a
// request for (200, 200) moves the frame to (195, 170).
void QtWindowManager::setPosition(const QPoint& position) {
    QWidget& w = window();
    // move() places the frame; shift by the frame's offset so the client area lands there.
    w.move(position - (w.geometry().topLeft() - w.frameGeometry().topLeft()));
}

// A work area at (0, 30) of 1920 x 1050 and a frame of 800 x 600 give (560, 255). A frame 2000
// wide would give x = -40, which is raised to the left edge, 0.
QPoint QtWindowManager::centeredPosition(const QRect& workArea, const QSize& frameSize) {
    const int x = workArea.left() + (workArea.width() - frameSize.width()) / 2;
    const int y = workArea.top() + (workArea.height() - frameSize.height()) / 2;
    return {std::max(x, workArea.left()), std::max(y, workArea.top())};
}

void QtWindowManager::center() {
    QWidget& w = window();
    QScreen* screen = w.screen();
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        throw StateError(QStringLiteral("No screen to centre the window on"));
    }
    // The result is already a frame position, so it goes to move() without the shift that
    // setPosition needs.
    w.move(centeredPosition(screen->availableGeometry(), w.frameGeometry().size()));
}

// While the window has a fixed size the new minimum is only remembered, as applying it would
// disturb the fixed limits; setResizable(true) applies it later.
void QtWindowManager::setMinimumSize(const QSize& size) {
    m_minimumSize = size;
    if (m_resizable) {
        window().setMinimumSize(size);
    }
}

void QtWindowManager::show() {
    window().show();
}

void QtWindowManager::hide() {
    window().hide();
}

bool QtWindowManager::isVisible() const {
    return window().isVisible();
}

void QtWindowManager::focus() {
    QWidget& w = window();
    w.raise();
    w.activateWindow();
    // A native window made anew (a flag change) can come back with the input focus it had
    // before, so no activation reaches the widgets: the window's focus widget then takes no keys
    // and its shortcuts are dead until a click. Finish the activation here.
    const QWindow* handle = w.windowHandle();
    if (handle && handle == QGuiApplication::focusWindow() && QApplication::activeWindow() != &w) {
        QApplication::setActiveWindow(&w);
    }
}

bool QtWindowManager::isFocused() const {
    return window().isActiveWindow();
}

void QtWindowManager::setFlag(Qt::WindowType flag, bool on) {
    QWidget& w = window();
    // An unchanged flag must not cost a new native window, which would hide and show the window
    // for nothing.
    if (w.windowFlags().testFlag(flag) == on) {
        return;
    }
    // Changing flags re-creates the native window and hides it; bring it back as it was.
    const bool wasVisible = w.isVisible();
    const QRect geometry = w.geometry();
    w.setWindowFlag(flag, on);
    if (wasVisible) {
        w.show();
    }
    // Placed after the show: the frame of the new native window is known only then.
    w.setGeometry(geometry);
}

// Any other combination clears the frameless hint, so this also undoes an earlier
// setAsFrameless().
void QtWindowManager::setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility) {
    setFlag(Qt::FramelessWindowHint, style == TitleBarStyle::hidden && !windowButtonVisibility);
}

void QtWindowManager::setAsFrameless() {
    setFlag(Qt::FramelessWindowHint, true);
}

void QtWindowManager::setBackgroundColor(const QColor& color) {
    QWidget& w = window();
    // Works on a copy of the palette and replaces one role, so the other colours stay as they
    // were.
    QPalette palette = w.palette();
    palette.setColor(QPalette::Window, color);
    w.setPalette(palette);
    // A see-through colour needs a surface with alpha, which only a window that has not been
    // created yet can get.
    if (color.alpha() < 255 && !w.testAttribute(Qt::WA_WState_Created)) {
        w.setAttribute(Qt::WA_TranslucentBackground, true);
    }
}

void QtWindowManager::setSkipTaskbar(bool skip) {
    if (skip) {
        throw StateError(QStringLiteral("Leaving the taskbar is not supported"));
    }
}

bool QtWindowManager::isFullScreen() const {
    return window().isFullScreen();
}

void QtWindowManager::setFullScreen(bool fullScreen) {
    QWidget& w = window();
    if (w.isFullScreen() == fullScreen) {
        return;
    }
    // Only the full-screen bit changes. A window that was maximised keeps that bit and is
    // maximised again when it leaves full screen.
    w.setWindowState(w.windowState().setFlag(Qt::WindowFullScreen, fullScreen));
}

bool QtWindowManager::isMaximized() const {
    return window().isMaximized();
}

void QtWindowManager::maximize() {
    QWidget& w = window();
    w.setWindowState(w.windowState() | Qt::WindowMaximized);
}

void QtWindowManager::unmaximize() {
    QWidget& w = window();
    w.setWindowState(w.windowState() & ~Qt::WindowMaximized);
}

bool QtWindowManager::isMinimized() const {
    return window().isMinimized();
}

void QtWindowManager::minimize() {
    QWidget& w = window();
    w.setWindowState(w.windowState() | Qt::WindowMinimized);
}

// Clears only the minimised bit, so a window minimised from the maximised state comes back
// maximised.
void QtWindowManager::restore() {
    QWidget& w = window();
    if (w.isMinimized()) {
        w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
    }
}

bool QtWindowManager::isAlwaysOnTop() const {
    return window().windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void QtWindowManager::setAlwaysOnTop(bool onTop) {
    setFlag(Qt::WindowStaysOnTopHint, onTop);
}

bool QtWindowManager::hasShadow() const {
    return !window().windowFlags().testFlag(Qt::NoDropShadowWindowHint);
}

// The Qt hint means "no shadow", hence the inversion here and in hasShadow().
void QtWindowManager::setHasShadow(bool shadow) {
    setFlag(Qt::NoDropShadowWindowHint, !shadow);
}

bool QtWindowManager::isResizable() const {
    return m_resizable;
}

// Fixing the size pins both limits to the current size. Making the window resizable again
// therefore has to reset both: the minimum to the remembered one, the maximum to Qt's widest
// limit.
void QtWindowManager::setResizable(bool resizable) {
    QWidget& w = window();
    m_resizable = resizable;
    if (resizable) {
        w.setMinimumSize(m_minimumSize);
        w.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        w.setFixedSize(w.size());
    }
}

void QtWindowManager::startDragging() {
    QWindow* handle = window().windowHandle();
    // There is no handle until the native window exists, and startSystemMove() returns false when
    // the platform cannot do it; both end in the same error.
    if (!handle || !handle->startSystemMove()) {
        throw StateError(QStringLiteral("The window system did not start a window move"));
    }
}

// Walks a copy, because a listener may change the list during its call, and looks each one up in
// the live list first. If A removes B, B is skipped and its pointer is not used; a listener added
// meanwhile waits for the next event.
void QtWindowManager::notify(WindowEvent event) {
    // A listener may remove itself (or another) while being told.
    const auto listeners = m_listeners;
    for (WindowListener* listener : listeners) {
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end()) {
            listener->onWindowEvent(event);
        }
    }
}

// Compares the bits one by one, since a single change can touch several. Going from maximised to
// maximised and minimised reports only minimize; going from maximised to full screen alone reports
// unmaximize, then enterFullScreen.
void QtWindowManager::notifyStateChange(Qt::WindowStates before, Qt::WindowStates after) {
    const auto changed = [&](Qt::WindowState state) {
        return before.testFlag(state) != after.testFlag(state);
    };
    if (changed(Qt::WindowMinimized)) {
        notify(after.testFlag(Qt::WindowMinimized) ? WindowEvent::minimize : WindowEvent::restore);
    }
    if (changed(Qt::WindowMaximized)) {
        notify(after.testFlag(Qt::WindowMaximized) ? WindowEvent::maximize
                                                   : WindowEvent::unmaximize);
    }
    if (changed(Qt::WindowFullScreen)) {
        notify(after.testFlag(Qt::WindowFullScreen) ? WindowEvent::enterFullScreen
                                                    : WindowEvent::leaveFullScreen);
    }
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Close:
        notify(WindowEvent::close);
        break;
    case QEvent::ActivationChange:
        // Qt sends the same event for gaining and losing activation, so the window is asked which
        // one it was.
        notify(m_window->isActiveWindow() ? WindowEvent::focus : WindowEvent::blur);
        break;
    case QEvent::Resize:
        notify(WindowEvent::resize);
        break;
    case QEvent::Move:
        notify(WindowEvent::move);
        break;
    case QEvent::WindowStateChange:
        // The event carries only the old state; the new one is read from the window.
        notifyStateChange(static_cast<QWindowStateChangeEvent*>(event)->oldState(),
                          m_window->windowState());
        break;
    default:
        break;
    }
    // False lets the event go on to the window, which handles it after the listeners have been
    // told.
    return false;
}

} // namespace toolkit
