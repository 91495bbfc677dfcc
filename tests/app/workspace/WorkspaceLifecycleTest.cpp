#include "tests/app/workspace/WorkspaceRig.h"

namespace {

using namespace workspacetest;

class WorkspaceLifecycleTest : public WorkspaceFixture {
protected:
    bool quitAnswer() { return testsupport::runCoro(lifecycle()->prepareToQuit(), 15s); }
    bool ownerRetired() {
        return testsupport::waitUntil(
            [&] { return updater->retired.contains(engine->updateOwner()); }, 5s);
    }
    // Reports after the given index that claim the history persisted.
    int persistedReportsSince(int index) const {
        int count = 0;
        for (int i = index; i < updater->reports.size(); ++i) {
            count += updater->reports[i].historyPersisted ? 1 : 0;
        }
        return count;
    }
};

TEST_F(WorkspaceLifecycleTest, AQuitEndsTheRunningSessionAndAnswersTheAcknowledgement) {
    open();
    EXPECT_TRUE(quitAnswer()) << "nothing running, history acknowledged";
    updater->hostAcknowledges = false;
    EXPECT_FALSE(quitAnswer()) << "the host did not acknowledge the saved history";
    updater->hostAcknowledges = true;

    startSession();
    EXPECT_TRUE(quitAnswer());
    EXPECT_FALSE(recording());
    const auto rows = storedSessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("acknowledged"));
    EXPECT_TRUE(rows[0].linkedToHistory);
    EXPECT_EQ(realtime().latest().commands.back()["action"], "stop");
    EXPECT_FALSE(engine->busy());
}

TEST_F(WorkspaceLifecycleTest, AQuitIsRefusedWhileBusyOrWhileCaptureDoesNotConfirmItsStop) {
    open();
    host.backend->latchStarts = true;
    auto press = toolkit::SharedFuture<void>::fromTask(engine->onStartStopTranscription());
    ASSERT_TRUE(testsupport::waitUntil([&] { return hostCalls(QStringLiteral("start:")) == 1; }));
    EXPECT_TRUE(engine->busy());
    EXPECT_FALSE(quitAnswer());
    host.backend->lastStream()->completeStart();
    testsupport::runFuture(press);
    ASSERT_TRUE(engine->realtimeActive());

    host.backend->latchStops = true;
    EXPECT_FALSE(quitAnswer());
    EXPECT_FALSE(engine->busy());
    EXPECT_TRUE(engine->sessionPending()) << "the session stays open until capture stops";
}

TEST_F(WorkspaceLifecycleTest, DisposalDuringASessionFinishesItAsInterruptedAndRetiresTheOwner) {
    open();
    realtime().captionsPerTask = {{{"type", "stt"}, {"data", caption("s1", "cut off")}}};
    startSession();
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedSessions()[0].segments == 1; }));
    const int reportsBefore = int(updater->reports.size());
    const int owner = engine->updateOwner();

    engine->dispose();
    ASSERT_TRUE(ownerRetired());
    EXPECT_FALSE(lifecycle()->hasQuitHandler(owner));
    const auto& first = updater->reports[reportsBefore];
    EXPECT_TRUE(first.activity.nativeStopPending && first.activity.historySavePending);
    EXPECT_FALSE(first.historyPersisted);
    EXPECT_FALSE(realtime().isOpen(realtime().connectionCount() - 1));
    EXPECT_FALSE(endpoints.lease.leaseOf(userId()));
    EXPECT_EQ(hostCalls(QStringLiteral("stop:")), 1);
    const auto rows = storedSessions();
    EXPECT_EQ(rows[0].outcome, QStringLiteral("interrupted"));
    EXPECT_FALSE(rows[0].tailComplete);
    EXPECT_TRUE(rows[0].linkedToHistory);
}

// A disposal that stops early keeps the owner and its quit handler, never claims the history
// persisted, and a later quit finishes the retirement instead of refusing for the whole run.
TEST_F(WorkspaceLifecycleTest, AnEarlyEndedDisposalIsCompletedByTheNextQuit) {
    open();
    startSession();
    host.backend->latchStops = true;
    const int owner = engine->updateOwner();
    const int reportsBefore = int(updater->reports.size());
    engine->dispose();
    ASSERT_TRUE(testsupport::waitUntil([&] { return hostCalls(QStringLiteral("stop:")) >= 1; }));
    // The capture stop is never confirmed: the retirement ends early.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return !container.read(isRecordingProvider) &&
                   container.read(audioCaptureStopPendingProvider);
        },
        5s));
    testsupport::waitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(lifecycle()->hasQuitHandler(owner));
    EXPECT_TRUE(updater->registered(owner));
    EXPECT_EQ(persistedReportsSince(reportsBefore), 0);

    EXPECT_FALSE(quitAnswer()) << "capture still does not stop";
    EXPECT_TRUE(lifecycle()->hasQuitHandler(owner));
    EXPECT_EQ(persistedReportsSince(reportsBefore), 0);

    host.backend->latchStops = false;
    host.backend->lastStream()->completeStop();
    EXPECT_TRUE(quitAnswer());
    EXPECT_FALSE(lifecycle()->hasQuitHandler(owner));
    EXPECT_TRUE(updater->retired.contains(owner));
    const auto rows = storedSessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("interrupted"));
    EXPECT_TRUE(rows[0].linkedToHistory);
}

TEST_F(WorkspaceLifecycleTest, ADisposalWhoseSaveFailsIsRetriedByTheNextQuit) {
    open();
    startSession();
    refuseHistory(true);
    const int owner = engine->updateOwner();
    const int reportsBefore = int(updater->reports.size());
    engine->dispose();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recording(); }));
    testsupport::waitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(lifecycle()->hasQuitHandler(owner));
    EXPECT_FALSE(updater->retired.contains(owner));
    EXPECT_EQ(persistedReportsSince(reportsBefore), 0);
    EXPECT_FALSE(quitAnswer());

    refuseHistory(false);
    EXPECT_TRUE(quitAnswer());
    EXPECT_TRUE(updater->retired.contains(owner));
    EXPECT_EQ(storedSessions()[0].outcome, QStringLiteral("interrupted"));
    EXPECT_EQ(historyEntries(), 1);
}

TEST(QuitHandlerBoundTest, AHandlerThatNeverAnswersIsRefusedInTimeAndLaterQuitsAreAsked) {
    toolkit::InProcessMessengerPair pair;
    NativeApplicationLifecycle lifecycle(pair.appSide(), {}, 200ms);
    toolkit::Promise<bool> never;
    lifecycle.registerQuitHandler(
        1, [never]() -> QCoro::Task<bool> { co_return co_await never.future(); });
    EXPECT_FALSE(testsupport::runCoro(lifecycle.prepareToQuit(), 2s));
    // The next pass is asked again rather than refused as still preparing.
    lifecycle.registerQuitHandler(1, []() -> QCoro::Task<bool> { co_return true; });
    EXPECT_TRUE(testsupport::runCoro(lifecycle.prepareToQuit(), 2s));
    // The late answer of the first pass changes nothing.
    never.setValue(true);
    EXPECT_TRUE(testsupport::runCoro(lifecycle.prepareToQuit(), 2s));
}

} // namespace
