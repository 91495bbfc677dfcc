#include "app/services/NativeApplicationLifecycle.h"
#include "app/providers/EmbeddingProviders.h"
#include "app/providers/NativeApplicationLifecycleProvider.h"
#include "app/providers/NativeDesktopUpdateProviders.h"
#include "tests/host/quit/QuitRig.h"
#include "tests/support/CoroTest.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/state/ProviderContainer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

// The test plays the host and asks the library directly, to see its answer itself.
struct AskingHost {
    toolkit::InProcessMessengerPair pair;
    toolkit::MethodChannel host{pair.hostSide(), NativeApplicationLifecycle::kChannelName};

    toolkit::SharedFuture<QCborValue> ask(const QString& method = QStringLiteral("prepareToQuit")) {
        return toolkit::SharedFuture<QCborValue>::fromTask(host.invokeMethod(method));
    }
    QCborValue answer(const QString& method = QStringLiteral("prepareToQuit")) {
        return testsupport::runFuture(ask(method));
    }
};

// A handler that records its call and answers `answer`, or waits for `held` when given.
NativeApplicationLifecycle::QuitHandler recording(std::vector<int>& asked, int id, bool answer,
                                                  toolkit::Promise<bool>* held = nullptr) {
    return [&asked, id, answer, held]() -> QCoro::Task<bool> {
        asked.push_back(id);
        if (held) {
            const auto wait = held->future();
            co_return co_await wait;
        }
        co_return answer;
    };
}

TEST(NativeApplicationLifecycleTest, HandlersAnswerInTurnAndTheFirstNoEndsThePass) {
    AskingHost host;
    NativeApplicationLifecycle lifecycle(host.pair.appSide());
    std::vector<int> asked;
    lifecycle.registerQuitHandler(1, recording(asked, 1, false));
    lifecycle.registerQuitHandler(2, recording(asked, 2, true));
    EXPECT_EQ(host.answer(), QCborValue(false));
    EXPECT_EQ(asked, std::vector<int>{1});

    // A handler that fails refuses, and the next question is handled as usual.
    lifecycle.registerQuitHandler(1, []() -> QCoro::Task<bool> {
        throw toolkit::StateError(QStringLiteral("save failed"));
        co_return true;
    });
    EXPECT_EQ(host.answer(), QCborValue(false));
    asked.clear();
    lifecycle.registerQuitHandler(1, recording(asked, 1, true));
    EXPECT_EQ(host.answer(), QCborValue(true));
    EXPECT_EQ(asked, (std::vector<int>{1, 2})) << "a replaced handler keeps its place";

    EXPECT_TRUE(static_cast<bool>(lifecycle.unregisterQuitHandler(2)));
    EXPECT_FALSE(static_cast<bool>(lifecycle.unregisterQuitHandler(2)));
    EXPECT_EQ(host.answer(QStringLiteral("somethingElse")), QCborValue(false));

    lifecycle.dispose();
    EXPECT_FALSE(lifecycle.hasQuitHandler(1));
    EXPECT_THROW(host.answer(), toolkit::MissingPluginError) << "no library handler is left";
}

TEST(NativeApplicationLifecycleTest, ASecondQuestionDuringAPassIsRefusedAtOnce) {
    AskingHost host;
    NativeApplicationLifecycle lifecycle(host.pair.appSide());
    std::vector<int> asked;
    toolkit::Promise<bool> first;
    lifecycle.registerQuitHandler(1, recording(asked, 1, true, &first));
    lifecycle.registerQuitHandler(2, recording(asked, 2, true));

    auto pending = host.ask();
    ASSERT_TRUE(testsupport::waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(host.answer(), QCborValue(false));
    EXPECT_FALSE(pending.isFinished());
    first.setValue(true);
    EXPECT_EQ(testsupport::runFuture(pending), QCborValue(true));
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
}

TEST(NativeApplicationLifecycleTest, AHandlerThatNeverFinishesRefusesOnlyItsOwnPass) {
    AskingHost host;
    NativeApplicationLifecycle lifecycle(host.pair.appSide(), {}, 150ms);
    std::vector<int> asked;
    toolkit::Promise<bool> never;
    lifecycle.registerQuitHandler(1, recording(asked, 1, true, &never));
    lifecycle.registerQuitHandler(2, recording(asked, 2, true));

    EXPECT_EQ(host.answer(), QCborValue(false)) << "the pass ends at its bound";

    // The stuck workspace goes away: the next quit is asked of the remaining one and agreed.
    lifecycle.unregisterQuitHandler(1);
    EXPECT_EQ(host.answer(), QCborValue(true));
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));

    // The late yes of the expired pass asks nobody else and changes nothing.
    never.setValue(true);
    testsupport::waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
    lifecycle.registerQuitHandler(3, recording(asked, 3, false));
    EXPECT_EQ(host.answer(), QCborValue(false));
}

// The library as the program wires it: the lifecycle cell and the update cells on the real
// host channels, which decide the quit.
struct WiredLibrary {
    hosttest::QuitRig rig;
    toolkit::state::ProviderContainer container;
    std::shared_ptr<NativeApplicationLifecycle> lifecycle;

    WiredLibrary() {
        container.overrideWith(binaryMessengerProvider, &rig.library());
        container.overrideWith(nativeDesktopUpdateCallTimeoutProvider, 2s);
        lifecycle = container.read(nativeApplicationLifecycleProvider);
    }
    NativeDesktopUpdateNotifier& updates() {
        return container.notifier(nativeDesktopUpdateProvider);
    }
    bool quitDecided() {
        return testsupport::waitUntil([&] { return !rig.delegate.quitPending(); });
    }
};

TEST(NativeApplicationLifecycleTest, WithoutAWorkspaceTheSavedHistoryDecides) {
    WiredLibrary library;
    // A session owner is still open: refused without a report.
    const int owner = library.updates().openSessionOwner();
    library.rig.delegate.requestTermination();
    ASSERT_TRUE(library.quitDecided());
    EXPECT_EQ(library.rig.control.exits, 0);
    EXPECT_EQ(library.rig.gate().revision(), 0);

    // Its work saved and the owner retired: the idle report is acknowledged and the program ends.
    testsupport::runCoro(library.updates().publishActivity(owner, UpdateActivitySnapshot(), true));
    testsupport::runCoro(library.updates().retireSessionOwner(owner));
    library.rig.delegate.requestTermination();
    ASSERT_TRUE(testsupport::waitUntil([&] { return library.rig.control.exits == 1; }));
}

TEST(NativeApplicationLifecycleTest, AStuckWorkspaceDoesNotKeepTheProgramFromQuittingLater) {
    WiredLibrary library;
    // The host waits 1.5 s; the library's own bound ends the stuck pass long before that.
    library.lifecycle = std::make_shared<NativeApplicationLifecycle>(
        library.rig.library(), [&library] { return library.updates().confirmEmptyApplication(); },
        200ms);
    toolkit::Promise<bool> never;
    library.lifecycle->registerQuitHandler(1, [&never]() -> QCoro::Task<bool> {
        const auto wait = never.future();
        co_return co_await wait;
    });
    library.rig.delegate.requestTermination();
    ASSERT_TRUE(library.quitDecided());
    EXPECT_EQ(library.rig.control.exits, 0);

    library.lifecycle->unregisterQuitHandler(1);
    library.rig.delegate.requestTermination();
    ASSERT_TRUE(testsupport::waitUntil([&] { return library.rig.control.exits == 1; }));
    never.setValue(true);
}

} // namespace
