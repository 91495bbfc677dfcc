/*
 * Supplies the main window's options and runs the ready step, which tries two decorations before
 * showing and focusing the window and signalling that through LaunchSignals.
 */
#include "app/startup/MainWindowSetup.h"

#include "app/core/AppLogging.h"
#include "app/startup/LaunchSignals.h"
#include "toolkit/plugins/window_manager/WindowEffects.h"
#include "toolkit/plugins/window_manager/WindowManager.h"

#include <QDebug>

toolkit::WindowOptions MainWindowSetup::windowOptions() {
    toolkit::WindowOptions options;
    options.size = QSize(kWidth, kHeight);
    options.center = true;
    options.backgroundColor = QColor(255, 255, 255, 0);
    options.skipTaskbar = false;
    options.titleBarStyle = toolkit::TitleBarStyle::hidden;
    options.windowButtonVisibility = true;
    return options;
}

QCoro::Task<void> MainWindowSetup::onReady(toolkit::WindowManager& windowManager,
                                           toolkit::WindowEffects& effects,
                                           std::shared_ptr<LaunchSignals> launch) {
    try {
        windowManager.setTitleBarStyle(toolkit::TitleBarStyle::hidden, true);
    } catch (const std::exception& error) {
        qCWarning(lcAppStartup) << "Title bar style not applied:" << error.what();
    }
    // Has its own try block, so a title bar failure above does not skip the effect.
    try {
        effects.setEffect(toolkit::WindowEffect::acrylic);
    } catch (const std::exception& error) {
        qCInfo(lcAppStartup) << "Window effect not applied:" << error.what();
    }
    windowManager.show();
    windowManager.focus();
    // Comes after show and focus, so code waiting on mainWindowShown resumes once both calls have
    // returned. If either throws, the signal is not completed.
    launch->completeMainWindowShown();
    co_return;
}
