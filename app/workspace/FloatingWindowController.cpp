/*
 * Moves one window between its normal state and a floating caption form, and resizes it while it
 * floats. enter saves the window's state in m_saved and reshapes it; restore lets queued resizes
 * finish, puts the state back and clears m_saved, which the resize steps check before they touch
 * the window. The coroutines that wait take a lifetime token first and check it after each wait,
 * before they use members again. m_appliedSize holds the size the code last gave the floating
 * window, so a window that differs from it counts as resized by the user.
 */
#include "app/workspace/FloatingWindowController.h"

#include "app/workspace/FloatingWindowGeometry.h"
#include "toolkit/core/Errors.h"
#include "toolkit/plugins/window_manager/DisplayInformation.h"
#include "toolkit/plugins/window_manager/WindowManager.h"

#include <QCoroTimer>

#include <chrono>
#include <cmath>

namespace geometry = FloatingWindowGeometry;

namespace {

// No value and negative values both give 0; 250.5 gives 251.
int floatingRound(std::optional<double> value) {
    return value ? int(std::lround(std::max(*value, 0.0))) : 0;
}

// Windows may live on after the controller; every step checks it still does after a wait.
void requireLiveController(const toolkit::LifetimeGuard::Token& alive) {
    if (!alive) {
        throw toolkit::StateError(QStringLiteral("The floating window controller went away"));
    }
}

} // namespace

FloatingWindowController::FloatingWindowController(toolkit::WindowManager& window,
                                                   const toolkit::DisplayInformation& displays,
                                                   EffectHook effect, ErrorHook onError,
                                                   std::chrono::milliseconds modeWait)
    : m_window(window)
    , m_displays(displays)
    , m_effect(std::move(effect))
    , m_onError(std::move(onError))
    , m_modeWait(modeWait)
    , m_minimumHeight(geometry::kMinimumHeight) {}

// Coroutines still suspended hold tokens of this guard; expiring them makes those coroutines throw
// on resuming instead of using destroyed members.
FloatingWindowController::~FloatingWindowController() {
    m_guard.expire();
}

// Taken again before each sizing, because the window may have moved to another display since the
// last one.
QRect FloatingWindowController::refreshWorkArea() {
    m_workArea = geometry::workArea(m_window.bounds(), m_displays.allDisplays(),
                                    m_displays.primaryDisplay());
    return m_workArea;
}

QCoro::Task<void> FloatingWindowController::waitForMode(std::function<bool()> probe,
                                                        bool expected) {
    const auto alive = m_guard.token();
    const auto deadline = std::chrono::steady_clock::now() + m_modeWait;
    // The mode is probed before the first sleep, so a change that is already complete costs no
    // wait.
    while (probe() != expected) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw toolkit::StateError(QStringLiteral("Native window mode transition timed out"));
        }
        co_await QCoro::sleepFor(kModePoll);
        // Must come before the loop calls the probe again, since the probes read m_window through
        // the controller.
        requireLiveController(alive);
    }
}

QCoro::Task<void> FloatingWindowController::enter(std::optional<double> readingHeight) {
    const auto alive = m_guard.token();
    MainWindowState saved;
    saved.bounds = m_window.bounds();
    saved.fullScreen = m_window.isFullScreen();
    saved.maximized = m_window.isMaximized();
    saved.alwaysOnTop = m_window.isAlwaysOnTop();
    saved.hasShadow = m_window.hasShadow();
    saved.resizable = m_window.isResizable();
    // Set before the first wait: if a mode change below times out, restore still has a state to
    // put back.
    m_saved = saved;

    if (saved.fullScreen) {
        m_window.setFullScreen(false);
        co_await waitForMode([this] { return m_window.isFullScreen(); }, false);
        requireLiveController(alive);
    }
    if (m_window.isMaximized()) {
        m_window.unmaximize();
        co_await waitForMode([this] { return m_window.isMaximized(); }, false);
        requireLiveController(alive);
    }
    // The bounds read at the top may be those of a full-screen or maximized window. They are
    // replaced by the normal ones, while the mode flags keep their first values, so restore can
    // set the normal bounds and then the mode.
    m_saved->bounds = m_window.bounds();

    m_window.restore();
    m_window.setTitleBarStyle(toolkit::TitleBarStyle::hidden, false);
    m_window.setAsFrameless();
    m_window.setAlwaysOnTop(true);
    m_window.setHasShadow(false);

    const QRect area = refreshWorkArea();
    m_readingFloor = floatingRound(readingHeight);
    const int cap = geometry::heightCap(area.height(), m_readingFloor);
    m_minimumHeight = geometry::kMinimumHeight;
    const int maximumWidth = std::max(area.width() - geometry::kSideMargin, 0);

    // A size the user gave wins over the last reading mode's size, and that over the default.
    const QSize base = m_customSize ? *m_customSize
                       : m_readingModeSize
                           ? *m_readingModeSize
                           : QSize(geometry::defaultWidth(area.width()), geometry::kMinimumHeight);
    // On a very low work area the cap falls below the usual minimum: a height of 200 gives a cap
    // of 110, so the minimum becomes 110 as well.
    const int lowestHeight = std::min(geometry::kMinimumHeight, cap);
    m_window.setMinimumSize(QSize(std::min(geometry::kMinimumWidth, maximumWidth), lowestHeight));
    // A size chosen by the user may fill the whole height of the area; the cap limits only the
    // other sizes.
    const int highestHeight = m_customSize ? area.height() : cap;
    m_window.setSize(QSize(geometry::clampTo(base.width(), 0, maximumWidth),
                           geometry::clampTo(base.height(), lowestHeight, highestHeight)));

    // Read back instead of taken from the request, so that a size the window system adjusted is
    // not later mistaken for a user's resize.
    m_appliedSize = m_window.size();
    m_window.setResizable(true);

    const QSize size = m_window.size();
    // In an area of 1920 x 1040 at the origin, a window of 720 x 192 goes to (600, 848).
    m_window.setPosition(QPoint(area.x() + (area.width() - size.width()) / 2,
                                area.y() + area.height() - size.height()));

    m_window.show();
    m_window.focus();
    // The window already floats here, so a throwing hook does not fail enter: the error goes to
    // m_onError, or is dropped without one.
    try {
        if (m_effect) {
            m_effect(true);
        }
    } catch (...) {
        if (m_onError) {
            m_onError(std::current_exception());
        }
    }
}

QCoro::Task<void> FloatingWindowController::restore() {
    const auto alive = m_guard.token();
    // Resizes already queued run first; otherwise one could change the window while its saved
    // state is being put back.
    co_await m_resizeChain.drained();
    requireLiveController(alive);
    if (!m_saved) {
        co_return;
    }
    // Must come before the bounds change below, while the window still has its floating size.
    rememberCustomSize();
    const MainWindowState saved = *m_saved;

    m_window.restore();
    if (m_window.isFullScreen()) {
        m_window.setFullScreen(false);
        co_await waitForMode([this] { return m_window.isFullScreen(); }, false);
        requireLiveController(alive);
    }
    if (m_window.isMaximized()) {
        m_window.unmaximize();
        co_await waitForMode([this] { return m_window.isMaximized(); }, false);
        requireLiveController(alive);
    }

    // The floating minimum is lifted before the saved bounds are set, so that it cannot hold the
    // window to a larger size.
    m_window.setMinimumSize(QSize(0, 0));
    m_window.setTitleBarStyle(toolkit::TitleBarStyle::hidden, true);
    m_window.setBounds(saved.bounds);
    m_window.setResizable(saved.resizable);
    m_window.setHasShadow(saved.hasShadow);
    m_window.setAlwaysOnTop(saved.alwaysOnTop);

    // Maximizing and full screen follow the bounds, so the window has its normal rectangle before
    // it enters either mode.
    if (saved.maximized) {
        m_window.maximize();
        co_await waitForMode([this] { return m_window.isMaximized(); }, true);
        requireLiveController(alive);
    }
    if (saved.fullScreen) {
        m_window.setFullScreen(true);
        co_await waitForMode([this] { return m_window.isFullScreen(); }, true);
        requireLiveController(alive);
    }

    m_window.show();
    m_window.focus();
    try {
        if (m_effect) {
            m_effect(false);
        }
    } catch (...) {
        if (m_onError) {
            m_onError(std::current_exception());
        }
    }
    // Cleared only once every mode change has finished: after a timeout above, m_saved stays set
    // and isFloating stays true.
    m_saved.reset();
    m_workArea = QRect();
    m_appliedSize.reset();
}

void FloatingWindowController::rememberCustomSize() {
    if (!m_saved || !m_appliedSize) {
        return;
    }
    const QSize current = m_window.size();
    // One pixel of difference is tolerated: with 720 x 192 applied, a width of 721 is not a custom
    // size but 722 is.
    if (std::abs(current.width() - m_appliedSize->width()) > 1 ||
        std::abs(current.height() - m_appliedSize->height()) > 1) {
        m_customSize = current;
    }
}

toolkit::SharedFuture<void> FloatingWindowController::setReadingMode(bool expanded) {
    // Only the argument is captured; the step reads the window and the saved state when its turn
    // comes.
    return m_resizeChain.enqueue<void>([this, expanded] { return readingModeStep(expanded); });
}

toolkit::SharedFuture<void>
FloatingWindowController::ensureReadingHeight(std::optional<double> readingHeight,
                                              double requiredHeight) {
    return m_resizeChain.enqueue<void>([this, readingHeight, requiredHeight] {
        return heightStep(readingHeight, requiredHeight);
    });
}

QCoro::Task<void> FloatingWindowController::readingModeStep(bool expanded) {
    // The window may have been restored between the request and its turn.
    if (!m_saved) {
        co_return;
    }
    const QRect area = refreshWorkArea();
    const int width = geometry::defaultWidth(area.width());
    const int cap = geometry::heightCap(area.height(), m_readingFloor);
    const int wanted =
        expanded ? geometry::kExpandedReadingHeight : geometry::kCompactReadingHeight;
    // The height last required by heightStep raises the wanted one, and the cap limits both:
    // compact mode with 250 required gives 250, and expanded mode under a cap of 396 gives 396.
    const int height = geometry::clampTo(wanted, geometry::clampTo(m_minimumHeight, 0, cap), cap);

    const QRect bounds = m_window.bounds();
    // A reading mode change discards the user's size, so the next enter starts from this mode's
    // size.
    m_customSize.reset();
    m_readingModeSize = QSize(width, height);
    const int right = area.x() + area.width();
    const int bottom = area.y() + area.height();
    const int left = geometry::clampTo(bounds.x(), area.x(), right - width);
    // The window keeps its place unless it would leave the area: growing to 420 from y 848, with
    // the area's foot at 1040, moves it up to 620.
    const int top = geometry::clampTo(bounds.y(), area.y(), bottom - height);
    m_window.setBounds(QRect(left, top, width, height));
    m_appliedSize = m_window.size();
}

QCoro::Task<void> FloatingWindowController::heightStep(std::optional<double> readingHeight,
                                                       double requiredHeight) {
    if (!m_saved) {
        co_return;
    }
    // Comes before m_appliedSize is overwritten below, or a resize by the user would go unnoticed.
    rememberCustomSize();
    m_minimumHeight = floatingRound(requiredHeight);
    // Without a new reading height the earlier floor stays in force.
    if (readingHeight) {
        m_readingFloor = floatingRound(readingHeight);
    }
    const QRect area = refreshWorkArea();
    const int cap = geometry::heightCap(area.height(), m_readingFloor);
    const int height = geometry::clampTo(m_minimumHeight, 0, cap);
    // Grown (and moved up inside the work area) before the new minimum applies: a window
    // below its minimum grows downwards by itself, past the foot of the screen.
    const QRect bounds = m_window.bounds();
    // This step only grows the window; one that is already taller keeps its height and just gets
    // the new minimum.
    if (height > bounds.height()) {
        const int top = geometry::clampTo(bounds.y(), area.y(), area.y() + area.height() - height);
        m_window.setBounds(QRect(bounds.x(), top, bounds.width(), height));
    }
    m_window.setMinimumSize(
        QSize(geometry::clampTo(geometry::kMinimumWidth, 0, area.width()), height));
    m_appliedSize = m_window.size();
}
