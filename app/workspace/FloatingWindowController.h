#pragma once

#include "app/workspace/MainWindowState.h"
#include "toolkit/async/LifetimeGuard.h"
#include "toolkit/async/SerialChain.h"

#include <QCoroTask>
#include <QRect>
#include <QSize>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace toolkit {
class DisplayInformation;
class WindowManager;
} // namespace toolkit

// Turns the one main window into the small frameless, always-on-top caption window at the
// bottom centre of its display and back, restoring the main window exactly; remembers a size
// the user gave the floating window; resizes it for the caption bar's reading modes one
// request at a time. UI thread only. The window manager and the displays outlive it.
class FloatingWindowController {
public:
    using EffectHook = std::function<void(bool floating)>;
    using ErrorHook = std::function<void(std::exception_ptr)>;

    static constexpr std::chrono::milliseconds kModeWait{3'000};
    static constexpr std::chrono::milliseconds kModePoll{50};

    FloatingWindowController(toolkit::WindowManager& window,
                             const toolkit::DisplayInformation& displays, EffectHook effect = {},
                             ErrorHook onError = {},
                             std::chrono::milliseconds modeWait = kModeWait);
    ~FloatingWindowController();
    FloatingWindowController(const FloatingWindowController&) = delete;
    FloatingWindowController& operator=(const FloatingWindowController&) = delete;

    // Sets up the floating window; the state is saved first, so a later failure can restore.
    // Throws StateError when a window mode change does not finish within the mode wait.
    QCoro::Task<void> enter(std::optional<double> readingHeight);
    // Gives the main window its saved state back; nothing without one.
    QCoro::Task<void> restore();
    // Queued behind earlier resize requests; a failed request does not stop the next.
    toolkit::SharedFuture<void> setReadingMode(bool expanded);
    toolkit::SharedFuture<void> ensureReadingHeight(std::optional<double> readingHeight,
                                                    double requiredHeight);

    bool isFloating() const { return m_saved.has_value(); }
    const std::optional<MainWindowState>& savedState() const { return m_saved; }
    std::optional<QSize> customSize() const { return m_customSize; }
    std::optional<QSize> readingModeSize() const { return m_readingModeSize; }

private:
    QCoro::Task<void> readingModeStep(bool expanded);
    QCoro::Task<void> heightStep(std::optional<double> readingHeight, double requiredHeight);
    QCoro::Task<void> waitForMode(std::function<bool()> probe, bool expected);
    QRect refreshWorkArea();
    void rememberCustomSize();

    toolkit::WindowManager& m_window;
    const toolkit::DisplayInformation& m_displays;
    EffectHook m_effect;
    ErrorHook m_onError;
    std::chrono::milliseconds m_modeWait;
    std::optional<MainWindowState> m_saved;
    QRect m_workArea;
    toolkit::SerialChain m_resizeChain;
    std::optional<QSize> m_customSize;
    std::optional<QSize> m_appliedSize;
    std::optional<QSize> m_readingModeSize;
    int m_minimumHeight;
    int m_readingFloor = 0;
    toolkit::LifetimeGuard m_guard;
};
