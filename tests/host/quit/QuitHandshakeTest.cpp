#include "app/providers/NativeDesktopUpdateNotifier.h"
#include "app/services/NativeApplicationLifecycle.h"
#include "app/services/NativeDesktopUpdateService.h"
#include "host/MainWindow.h"
#include "host/platform/TerminationSignals.h"
#include "tests/host/quit/QuitRig.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/embedding/FrameworkErrorHook.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>

namespace {

using hosttest::ChannelHarness;
using hosttest::QuitRig;
using hosttest::Reply;
using namespace std::chrono_literals;

// The library's real lifecycle and update clients on its end of the messenger: without a
// workspace it reports an idle activity and answers the host's acknowledgement of the saved
// history.
struct LibrarySide {
    QuitRig& rig;
    std::shared_ptr<NativeDesktopUpdateService> service;
    NativeDesktopUpdateNotifier updates;
    NativeApplicationLifecycle lifecycle;

    explicit LibrarySide(QuitRig& quitRig)
        : rig(quitRig)
        , service(std::make_shared<NativeDesktopUpdateService>(quitRig.library(), 2s))
        , updates(service)
        , lifecycle(quitRig.library(), [this] { return updates.confirmEmptyApplication(); }) {}

    // What a workspace's quit handler does when it has nothing running: the idle report
    // and the acknowledged history, then its answer.
    QCoro::Task<bool> confirmIdle() { co_return co_await updates.confirmEmptyApplication(); }

    // A workspace whose answer the test gives later through `answer`.
    void holdAnswer(toolkit::Promise<bool>& answer) {
        lifecycle.registerQuitHandler(1, [&answer]() -> QCoro::Task<bool> {
            const auto wait = answer.future();
            co_return co_await wait;
        });
    }

    void requestQuit() {
        testsupport::runCoro(NativeApplicationLifecycle::requestNormalQuit(rig.library(), 2s));
    }
};

// Waits until the quit that was started has been decided.
bool quitDecided(QuitRig& rig) {
    return testsupport::waitUntil([&] { return !rig.delegate.quitPending(); });
}

TEST(QuitHandshakeTest, AYesWithTheHistoryAcknowledgedQuits) {
    QuitRig rig;
    LibrarySide library(rig);
    library.requestQuit();
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.control.exits == 1; }));
    EXPECT_FALSE(rig.delegate.quitPending());
    // The exit permit stays out while the process ends: no capture may start now.
    EXPECT_TRUE(rig.gate().permit().has_value());
    EXPECT_FALSE(rig.gate().captureWillStart());
}

TEST(QuitHandshakeTest, EveryOtherOutcomeKeepsTheProgramOpenAndWithdrawsThePermit) {
    using Handler = std::function<QCoro::Task<bool>(LibrarySide&)>;
    const struct {
        const char* name;
        Handler handler;
    } rows[] = {
        {"the library says no", [](LibrarySide&) -> QCoro::Task<bool> { co_return false; }},
        {"a yes without the saved history acknowledged",
         [](LibrarySide&) -> QCoro::Task<bool> { co_return true; }},
        {"a handler that fails",
         [](LibrarySide&) -> QCoro::Task<bool> {
             throw toolkit::StateError(QStringLiteral("save failed"));
             co_return true;
         }},
        {"the revision moved after the acknowledgement",
         [](LibrarySide& side) -> QCoro::Task<bool> {
             if (!co_await side.confirmIdle()) {
                 co_return false;
             }
             // A capture stop that finds nothing running still counts as a change.
             toolkit::MethodChannel capture(side.rig.library(),
                                            host::ScreenCaptureChannel::kMethodChannelName);
             co_await capture.invokeMethod(QStringLiteral("stopCapture"));
             co_return true;
         }},
    };
    for (const auto& row : rows) {
        QuitRig rig;
        LibrarySide library(rig);
        const Handler handler = row.handler;
        library.lifecycle.registerQuitHandler(1, [&library, handler] { return handler(library); });
        rig.delegate.requestTermination();
        ASSERT_TRUE(quitDecided(rig)) << row.name;
        EXPECT_EQ(rig.control.exits, 0) << row.name;
        EXPECT_FALSE(rig.gate().permit().has_value()) << row.name;
        // Captures may start again right after.
        EXPECT_TRUE(rig.gate().captureWillStart()) << row.name;

        // Once the workspace is gone the same program quits normally.
        rig.gate().captureDidStop();
        library.lifecycle.unregisterQuitHandler(1);
        rig.delegate.requestTermination();
        ASSERT_TRUE(testsupport::waitUntil([&] { return rig.control.exits == 1; })) << row.name;
    }
}

TEST(QuitHandshakeTest, SilencePastTheTimeOutKeepsTheProgramOpen) {
    QuitRig rig;
    LibrarySide library(rig);
    toolkit::Promise<bool> answer;
    library.holdAnswer(answer);
    rig.delegate.requestTermination();
    ASSERT_TRUE(quitDecided(rig));
    EXPECT_EQ(rig.control.exits, 0);
    EXPECT_FALSE(rig.gate().permit().has_value());
    // The late yes changes nothing.
    answer.setValue(true);
    rig.drainLibrary();
    EXPECT_EQ(rig.control.exits, 0);
}

TEST(QuitHandshakeTest, ASecondQuitWhileTheFirstIsUndecidedIsCancelledAndTheFirstDecides) {
    QuitRig rig;
    LibrarySide library(rig);
    int asked = 0;
    toolkit::Promise<bool> answer;
    library.lifecycle.registerQuitHandler(1, [&]() -> QCoro::Task<bool> {
        ++asked;
        const auto wait = answer.future();
        if (!co_await wait) {
            co_return false;
        }
        co_return co_await library.confirmIdle();
    });
    toolkit::FrameworkErrorHook errorHook;
    MainWindow window(rig.delegate, errorHook, QStringLiteral("/nonexistent/libApp.so"));
    window.show();
    // Closing the window starts the quit and never hides the window.
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(rig.delegate.quitPending());
    // The library's own request arrives while the first quit waits: cancelled at once.
    library.requestQuit();
    // The termination request is posted behind the reply.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(asked, 1);

    answer.setValue(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.control.exits == 1; }));
    EXPECT_EQ(asked, 1);
}

TEST(QuitHandshakeTest, ARefusedQuitLeavesTheClosedWindowShown) {
    QuitRig rig;
    LibrarySide library(rig);
    library.lifecycle.registerQuitHandler(1, []() -> QCoro::Task<bool> { co_return false; });
    toolkit::FrameworkErrorHook errorHook;
    MainWindow window(rig.delegate, errorHook, QStringLiteral("/nonexistent/libApp.so"));
    window.show();
    window.close();
    ASSERT_TRUE(quitDecided(rig));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(rig.control.exits, 0);
}

TEST(QuitHandshakeTest, AnInstallationRequestedDuringAQuitIsDecidedByTheUpdater) {
    QuitRig rig;
    LibrarySide library(rig);
    toolkit::Promise<bool> answer;
    library.holdAnswer(answer);
    rig.delegate.requestTermination();
    ASSERT_TRUE(rig.delegate.quitPending());

    // The updater is about to install while the library is asked.
    ASSERT_NO_THROW(rig.updater().checkForUpdates(true));
    rig.engine.delegate->willInstallUpdate();
    EXPECT_EQ(rig.updater().capabilities().value(QStringLiteral("installPending")),
              QCborValue(true));
    // A new request goes to the updater at once; the gate is not ready, so it stays.
    rig.delegate.requestTermination();
    EXPECT_EQ(rig.updater().stage(), QStringLiteral("waitingForIdle"));
    EXPECT_EQ(rig.control.exits, 0);

    // The pending quit ends on the updater's path too: the library's yes alone is not enough.
    answer.setValue(true);
    ASSERT_TRUE(quitDecided(rig));
    EXPECT_EQ(rig.control.exits, 0);
    EXPECT_FALSE(rig.gate().permit().has_value());

    // Idle and acknowledged: the next request installs and ends the program at once.
    ASSERT_TRUE(testsupport::runCoro(library.confirmIdle()));
    rig.delegate.requestTermination();
    EXPECT_EQ(rig.control.exits, 1);
    EXPECT_EQ(rig.updater().stage(), QStringLiteral("installing"));
}

TEST(TerminationSignalsTest, ASignalHeldBackBeforeTheHandlerExistsArrivesOnceItDoes) {
    TerminationSignals::blockUntilHandled();
    // Delivered now, it would end the test program; blocked, it waits.
    ASSERT_EQ(::raise(SIGTERM), 0);
    TerminationSignals handler;
    QSignalSpy received(&handler, &TerminationSignals::terminationRequested);
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.front().front().toInt(), SIGTERM);
}

} // namespace
