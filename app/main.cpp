/*
 * Starts the application inside a host process. The exported C function runs the start-up
 * coroutine and turns its outcome into an exit code, or into a later report when it is still
 * waiting. The coroutine prepares the plugins and window first, then builds the provider container
 * and the widget tree. The context is held by reference throughout, so it must outlive both.
 */
#include "app/main.h"

#include "app/MyApp.h"
#include "app/config/AppConfig.h"
#include "app/core/AppLogging.h"
#include "app/providers/EmbeddingProviders.h"
#include "app/providers/LaunchProviders.h"
#include "app/startup/LaunchErrorObserver.h"
#include "app/startup/LaunchSignals.h"
#include "app/startup/MainWindowSetup.h"
#include "app/startup/MyWindowListener.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/embedding/AppEntryPoint.h"
#include "toolkit/embedding/EmbeddingContext.h"
#include "toolkit/embedding/EmbeddingView.h"
#include "toolkit/embedding/FrameworkErrorHook.h"
#include "toolkit/logging/RedactingMessageHandler.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/window_manager/WindowEffects.h"
#include "toolkit/plugins/window_manager/WindowManager.h"
#include "toolkit/state/ProviderContainer.h"
#include "toolkit/state/ProviderScope.h"

#include <cstdio>

namespace app {

QCoro::Task<void> main(toolkit::EmbeddingContext& context) {
    // Shared, because the error observer, the window callback and the providers each keep using it
    // after this coroutine has ended.
    auto launch = std::make_shared<LaunchSignals>();
    LaunchErrorObserver::install(context.frameworkErrorHook(), launch);

    // The result is unused; the call matters for what it does at this point, ahead of the plugins
    // and the window.
    AppConfig::instance();

    toolkit::PluginRegistry& plugins = context.plugins();
    toolkit::WindowEffects& effects = plugins.windowEffects();
    toolkit::WindowManager& windowManager = plugins.windowManager();
    co_await effects.initialize();
    co_await windowManager.ensureInitialized();

    // Owned by the view, so it leaves the window manager's listeners with the library's root.
    new MyWindowListener(windowManager, context.messenger(),
                         NativeApplicationLifecycle::kRequestQuitTimeout, &context.view());

    // Not awaited: the root widget below is set without waiting for the window to become ready.
    auto shown = toolkit::SharedFuture<void>::fromTask(windowManager.waitUntilReadyToShow(
        MainWindowSetup::windowOptions(), [&windowManager, &effects, launch] {
            return MainWindowSetup::onReady(windowManager, effects, launch);
        }));
    // The future captures a copy of itself so the callback can read its result. result() rethrows
    // a failure, which is logged here and does not stop the start-up.
    shown.then(&context.view(), [shown] {
        try {
            shown.result();
        } catch (...) {
            qCWarning(lcAppStartup).noquote()
                << QStringLiteral("Main window set-up failed: ") +
                       toolkit::FrameworkErrorHook::describe(std::current_exception());
        }
    });

    auto container = std::make_unique<toolkit::state::ProviderContainer>();
    // Overrides go in before the container moves into the scope, so MyApp finds them in place from
    // its first read.
    container->overrideWith(embeddingContextProvider, &context);
    container->overrideWith(launchSignalsProvider, launch);
    auto* scope = new toolkit::state::ProviderScope(std::move(container));
    context.view().setRootWidget(scope);
    // The local pointer is empty after the move, so the container is reached through the scope.
    scope->setChild(new MyApp(scope->container()));
}

} // namespace app

extern "C" Q_DECL_EXPORT int orvanta_app_main(toolkit::EmbeddingContext* context) {
    // Fails the build if this signature drifts from the type declared for the entry point.
    static_assert(std::is_same_v<decltype(&orvanta_app_main), AppEntryPointFunction>);
    // Before anything logs; the host has usually installed it already.
    toolkit::RedactingMessageHandler::install();
    if (!context) {
        std::fputs("App: started without a host context\n", stderr);
        return 2;
    }
    auto started = toolkit::SharedFuture<void>::fromTask(app::main(*context));
    // The coroutine suspended on an await, so its outcome is not known yet. The function returns 0
    // now, and a later failure goes to the error hook instead of the exit code.
    if (!started.isFinished()) {
        toolkit::FrameworkErrorHook* hook = &context->frameworkErrorHook();
        started.then(&context->view(), [started, hook] {
            if (started.hasError()) {
                try {
                    started.result();
                } catch (...) {
                    hook->reportException(std::current_exception(),
                                          QStringLiteral("while starting the library"));
                }
            }
        });
        return 0;
    }
    try {
        // Already finished: result() rethrows a failure, which becomes exit code 1, distinct from
        // 2 for a null context.
        started.result();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "App: start-up failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
