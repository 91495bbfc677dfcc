/*
 * Puts a launch-error marker in front of whichever framework-error handler is set at install time.
 */
#include "app/startup/LaunchErrorObserver.h"

#include "app/startup/LaunchSignals.h"
#include "toolkit/embedding/FrameworkErrorHook.h"

void LaunchErrorObserver::install(toolkit::FrameworkErrorHook& hook,
                                  std::shared_ptr<LaunchSignals> launch) {
    // Read before setHandler replaces it, because the new handler must still have the old one to
    // forward to.
    toolkit::FrameworkErrorHook::Handler previous = hook.handler();
    hook.setHandler([previous = std::move(previous),
                     launch = std::move(launch)](const toolkit::FrameworkErrorDetails& details) {
        launch->markLaunchErrorObserved();
        if (previous) {
            previous(details);
        } else {
            toolkit::FrameworkErrorHook::presentDefault(details);
        }
    });
}
