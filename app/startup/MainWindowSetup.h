#pragma once

#include "toolkit/plugins/window_manager/WindowOptions.h"

#include <QCoroTask>

#include <memory>

namespace toolkit {
class WindowEffects;
class WindowManager;
} // namespace toolkit
class LaunchSignals;

// How the library sets up its main window: the options the window manager applies when the
// window is ready, and the ready step that shows it.
class MainWindowSetup {
public:
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 680;

    // 900 x 680, centred, fully transparent white background, in the taskbar, hidden title
    // bar with the window buttons shown.
    static toolkit::WindowOptions windowOptions();

    // Hides the title bar (buttons kept), applies the translucent effect, shows and focuses
    // the window, then completes mainWindowShown once. The title bar and the effect are
    // decoration: when either fails the window is still shown, so the run never goes on
    // without a window.
    static QCoro::Task<void> onReady(toolkit::WindowManager& windowManager,
                                     toolkit::WindowEffects& effects,
                                     std::shared_ptr<LaunchSignals> launch);
};
