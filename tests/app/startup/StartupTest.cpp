/*
 * Checks the pieces around launch and quit: error marking, main window options and first show, the
 * window listener's quit request, and the answer to the host's prepareToQuit. The quit tests use a
 * messenger pair, where the test plays the host on one side and the app code runs on the other.
 * LaunchSignals carries the launch results the tests read back, while LogCapture shows whether the
 * quit-unavailable line was printed.
 */
#include "app/services/NativeApplicationLifecycle.h"
#include "app/startup/LaunchErrorObserver.h"
#include "app/startup/LaunchSignals.h"
#include "app/startup/MainWindowSetup.h"
#include "app/startup/MyWindowListener.h"
#include "tests/support/CoroTest.h"
#include "tests/support/LogCapture.h"
#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/channels/MethodChannel.h"
#include "toolkit/core/Errors.h"
#include "toolkit/embedding/FrameworkErrorHook.h"
#include "toolkit/plugins/window_manager/QtWindowEffects.h"
#include "toolkit/plugins/window_manager/QtWindowManager.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QWidget>

using namespace std::chrono_literals;

namespace {

// A window that, like the host's main window, refuses to close.
class HostLikeWindow : public QWidget {
protected:
    // Ignoring the event keeps the window visible after close(), so a test can close it twice and
    // still check that it is shown.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

class FailingEffects : public toolkit::WindowEffects {
public:
    QCoro::Task<void> initialize() override { co_return; }
    void setEffect(toolkit::WindowEffect) override {
        // Thrown directly from the call, since setEffect is no coroutine, so the caller meets it
        // before any await.
        throw toolkit::StateError(QStringLiteral("no compositor"));
    }
    toolkit::WindowEffect effect() const override { return toolkit::WindowEffect::disabled; }
};

} // namespace

TEST(LaunchErrorObserver, MarksTheLaunchAndStillPassesErrorsToThePreviousHook) {
    toolkit::FrameworkErrorHook hook;
    auto launch = std::make_shared<LaunchSignals>();
    std::vector<bool> flagWhenPreviousRan;
    std::vector<QString> previousSaw;
    // Set before install, so that the observer finds it as the handler already in place.
    hook.setHandler([&](const toolkit::FrameworkErrorDetails& details) {
        // Samples the flag while the previous handler runs. Two true values show that the launch
        // is marked before the error is passed on, not after.
        flagWhenPreviousRan.push_back(launch->launchErrorObserved());
        previousSaw.push_back(details.exception);
    });
    LaunchErrorObserver::install(hook, launch);
    EXPECT_FALSE(launch->launchErrorObserved());

    hook.report({QStringLiteral("first"), QStringLiteral("while testing")});
    hook.report({QStringLiteral("second"), QStringLiteral("while testing")});

    EXPECT_TRUE(launch->launchErrorObserved());
    EXPECT_EQ(previousSaw,
              (std::vector<QString>{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(flagWhenPreviousRan, (std::vector<bool>{true, true}));
}

TEST(LaunchErrorObserver, WithoutAPreviousHookErrorsStillGetPresented) {
    toolkit::FrameworkErrorHook hook;
    auto launch = std::make_shared<LaunchSignals>();
    LaunchErrorObserver::install(hook, launch);
    // Stops the test here if install left the hook empty, as the report below would then prove
    // nothing about the observer.
    ASSERT_TRUE(hook.handler());
    EXPECT_NO_THROW(hook.report({QStringLiteral("boom"), QStringLiteral("while testing")}));
    EXPECT_TRUE(launch->launchErrorObserved());
}

TEST(MainWindowSetup, AsksForA900By680CentredWindowWithATransparentBackground) {
    const toolkit::WindowOptions options = MainWindowSetup::windowOptions();
    EXPECT_EQ(options.size, QSize(900, 680));
    EXPECT_TRUE(options.center);
    // White with alpha 0, which is fully transparent.
    EXPECT_EQ(options.backgroundColor, QColor(255, 255, 255, 0));
    EXPECT_FALSE(options.skipTaskbar);
    EXPECT_EQ(options.titleBarStyle, toolkit::TitleBarStyle::hidden);
    EXPECT_TRUE(options.windowButtonVisibility);
}

TEST(MainWindowSetup, AFailedWindowEffectStillShowsAndFocusesTheWindow) {
    // Both the real effect (no compositor offscreen) and a scripted failure.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    for (bool realEffects : {true, false}) {
        QWidget window;
        toolkit::QtWindowManager manager(&window);
        toolkit::QtWindowEffects real(&window);
        FailingEffects failing;
        // The cast gives both branches the common base type. The reference then binds to the
        // chosen object itself.
        toolkit::WindowEffects& effects =
            realEffects ? static_cast<toolkit::WindowEffects&>(real) : failing;
        auto launch = std::make_shared<LaunchSignals>();

        testsupport::runCoro(manager.waitUntilReadyToShow(MainWindowSetup::windowOptions(), [&] {
            return MainWindowSetup::onReady(manager, effects, launch);
        }));

        EXPECT_TRUE(window.isVisible()) << "real effects: " << realEffects;
        EXPECT_EQ(window.size(), QSize(900, 680));
        EXPECT_TRUE(launch->mainWindowShown().isFinished());
        // The signal was already completed by onReady, so a second completion has to report false.
        EXPECT_FALSE(launch->completeMainWindowShown()) << "completes once";
    }
}

TEST(MyWindowListener, ClosingTheWindowAsksTheHostForANormalQuit) {
    toolkit::InProcessMessengerPair messengers;
    int requests = 0;
    toolkit::MethodChannel host(messengers.hostSide(), NativeApplicationLifecycle::kChannelName);
    host.setMethodCallHandler([&](toolkit::MethodCall call) -> QCoro::Task<QCborValue> {
        if (call.method == QStringLiteral("requestQuit")) {
            ++requests;
        }
        co_return QCborValue(nullptr);
    });
    HostLikeWindow window;
    toolkit::QtWindowManager manager(&window);
    testsupport::LogCapture printed;
    {
        // The inner block limits the listener's life: the first close happens while it exists, the
        // second after it has been destroyed.
        MyWindowListener listener(manager, messengers.appSide(), 200ms);
        manager.show();
        window.close();
        ASSERT_TRUE(testsupport::waitUntil([&] { return requests == 1; }));
    }
    window.close();
    // The condition never holds, so this is simply a 300 ms wait in which a late second request
    // could still arrive and be counted.
    testsupport::waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(requests, 1) << "a removed listener asks nothing";
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(printed.messages().count(MyWindowListener::kQuitUnavailableLine), 0);
}

TEST(MyWindowListener, AnUnansweredOrMissingQuitRequestPrintsOnceAndChangesNothing) {
    for (bool hostAnswers : {false, true}) {
        toolkit::InProcessMessengerPair messengers;
        std::vector<toolkit::BinaryMessenger::BinaryReply> held;
        if (!hostAnswers) {
            // The host takes the request but never answers.
            messengers.hostSide().setMessageHandler(
                NativeApplicationLifecycle::kChannelName,
                [&](const QByteArray&, toolkit::BinaryMessenger::BinaryReply reply) {
                    // Keeping the reply leaves the request open. The vector is declared before the
                    // listener and so outlives it, which means no answer comes during the
                    // listener's life.
                    held.push_back(std::move(reply));
                });
        }
        // Without a handler at all, the request fails at once as not implemented.
        HostLikeWindow window;
        toolkit::QtWindowManager manager(&window);
        MyWindowListener listener(manager, messengers.appSide(), 100ms);
        testsupport::LogCapture printed;

        // Called directly instead of through window.close(), so the test has a future to wait on.
        // In the held case it can finish only if the listener gives up by itself, well within the
        // 5 s allowed here.
        auto closing = toolkit::SharedFuture<void>::fromTask(listener.onWindowClose());
        testsupport::runFuture(closing, 5s);

        EXPECT_EQ(printed.messages().count(MyWindowListener::kQuitUnavailableLine), 1);
        // With hostAnswers false the one request is held. With true no handler is installed, so
        // nothing can be held.
        EXPECT_EQ(held.size(), hostAnswers ? 0u : 1u);
    }
}

TEST(NativeApplicationLifecycle, PrepareToQuitAsksTheHandlersInOrderAndTheFirstRefusalWins) {
    toolkit::InProcessMessengerPair messengers;
    toolkit::MethodChannel host(messengers.hostSide(), NativeApplicationLifecycle::kChannelName);
    auto lifecycle = std::make_unique<NativeApplicationLifecycle>(messengers.appSide());
    // Sends the question from the host side and waits for the app's answer, so each call walks
    // through the handlers registered at that moment.
    auto ask = [&] {
        return testsupport::runCoro(host.invokeMethod(QStringLiteral("prepareToQuit")));
    };

    EXPECT_EQ(ask(), QCborValue(false)) << "nothing vouches for an empty application yet";

    std::vector<int> asked;
    auto answering = [&](int id, bool answer) {
        // The id and answer are copied because the parameters of answering are gone when the
        // handler runs. The list is shared by reference and outlives the calls.
        return [&asked, id, answer]() -> QCoro::Task<bool> {
            asked.push_back(id);
            co_return answer;
        };
    };
    lifecycle->registerQuitHandler(1, answering(1, true));
    lifecycle->registerQuitHandler(2, answering(2, true));
    EXPECT_EQ(ask(), QCborValue(true));
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));

    asked.clear();
    // Registering id 1 again replaces its handler without moving it behind 2. It is asked first
    // and refuses, so 2 is not asked and the list is {1}.
    lifecycle->registerQuitHandler(1, answering(1, false));
    EXPECT_EQ(ask(), QCborValue(false));
    EXPECT_EQ(asked, (std::vector<int>{1})) << "the replaced handler keeps its place";

    lifecycle->registerQuitHandler(1, []() -> QCoro::Task<bool> {
        throw std::runtime_error("broken");
        // Not reached, but it makes the lambda a coroutine, so the exception is stored in the task
        // and appears when the task is awaited.
        co_return true;
    });
    // A handler that throws counts as a refusal, not as a failed call.
    EXPECT_EQ(ask(), QCborValue(false));

    lifecycle->unregisterQuitHandler(1);
    asked.clear();
    EXPECT_EQ(ask(), QCborValue(true));
    EXPECT_EQ(asked, (std::vector<int>{2}));

    // The object still exists after dispose but no longer answers on the channel, so the host gets
    // the missing-plugin error instead of false.
    lifecycle->dispose();
    EXPECT_THROW(ask(), toolkit::MissingPluginError);
}
