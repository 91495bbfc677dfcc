#include "app/services/NativeDesktopUpdateService.h"
#include "tests/app/workspace/WorkspaceRig.h"

namespace {

using namespace workspacetest;

class WorkspaceLifecycleTest : public WorkspaceFixture {
protected:
    bool quitAnswer() { return testsupport::runCoro(lifecycle()->prepareToQuit(), 15s); }
    // Retired: its quit handler is gone and the combined activity is idle and acknowledged.
    bool ownerRetired(int owner) {
        return testsupport::waitUntil(
            [&] {
                return !lifecycle()->hasQuitHandler(owner) &&
                       !updates()->canUseSessionResources(owner) && acknowledged();
            },
            5s);
    }
    // Reported activities from `index` on that claim every history saved.
    int savedClaimsSince(int index) const {
        int count = 0;
        for (int i = index; i < activities.size(); ++i) {
            count += activities[i].historySavePending() ? 0 : 1;
        }
        return count;
    }
};

TEST_F(WorkspaceLifecycleTest, AQuitEndsTheRunningSessionAndAnswersTheAcknowledgement) {
    open();
    EXPECT_TRUE(quitAnswer()) << "nothing running, history acknowledged";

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

// Both deliverables: the host's delegate asks the library through the lifecycle channel and
// ends the process only on a yes with the history saved, capture stopped and acknowledged.
TEST_F(WorkspaceLifecycleTest, TheHostQuitsOnlyOnceTheSessionIsSavedAndAcknowledged) {
    open();
    startSession();
    refuseHistory(true);
    delegate.requestTermination();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !delegate.quitPending(); }, 10s));
    EXPECT_EQ(exits.exits, 0) << "the history could not be saved";
    EXPECT_TRUE(engine->historySaveFailed());
    EXPECT_FALSE(recording());
    EXPECT_FALSE(host.gate().permit()) << "the refused quit withdrew its permit";

    refuseHistory(false);
    delegate.requestTermination();
    ASSERT_TRUE(testsupport::waitUntil([&] { return exits.exits == 1; }, 10s));
    const auto rows = storedSessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("acknowledged"));
    EXPECT_TRUE(rows[0].linkedToHistory);
    EXPECT_TRUE(host.gate().activity().isIdle());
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

    // The host confirms at last, so nothing of the host's stop is left waiting at the end.
    host.backend->latchStops = false;
    host.backend->lastStream()->completeStop();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return !container.read(audioCaptureStopPendingProvider); }));
}

TEST_F(WorkspaceLifecycleTest, DisposalDuringASessionFinishesItAsInterruptedAndRetiresTheOwner) {
    open();
    realtime().captionsPerTask = {{{"type", "stt"}, {"data", caption("s1", "cut off")}}};
    startSession();
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedSessions()[0].segments == 1; }));
    const int reportsBefore = int(activities.size());
    const int owner = engine->updateOwner();

    engine->dispose();
    ASSERT_TRUE(ownerRetired(owner));
    const auto& first = activities[reportsBefore];
    EXPECT_TRUE(first.nativeStopPending() && first.historySavePending());
    EXPECT_EQ(savedClaimsSince(reportsBefore), 1) << "only the final idle report";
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
    const int reportsBefore = int(activities.size());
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
    EXPECT_TRUE(updates()->canUseSessionResources(owner));
    EXPECT_EQ(savedClaimsSince(reportsBefore), 0);

    EXPECT_FALSE(quitAnswer()) << "capture still does not stop";
    EXPECT_TRUE(lifecycle()->hasQuitHandler(owner));
    EXPECT_EQ(savedClaimsSince(reportsBefore), 0);

    host.backend->latchStops = false;
    host.backend->lastStream()->completeStop();
    EXPECT_TRUE(quitAnswer());
    EXPECT_TRUE(ownerRetired(owner));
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
    const int reportsBefore = int(activities.size());
    engine->dispose();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recording(); }));
    testsupport::waitUntil([] { return false; }, 300ms);
    EXPECT_TRUE(lifecycle()->hasQuitHandler(owner));
    EXPECT_TRUE(updates()->canUseSessionResources(owner));
    EXPECT_EQ(savedClaimsSince(reportsBefore), 0);
    EXPECT_FALSE(quitAnswer());

    refuseHistory(false);
    EXPECT_TRUE(quitAnswer());
    EXPECT_TRUE(ownerRetired(owner));
    EXPECT_EQ(storedSessions()[0].outcome, QStringLiteral("interrupted"));
    EXPECT_EQ(historyEntries(), 1);
}

// The last condition is the gate's acknowledgement of the latest report, which covers every
// owner: another owner whose history is not reported saved keeps the quit refused, although
// this workspace ended and saved its own session.
TEST_F(WorkspaceLifecycleTest, AQuitWaitsForTheAcknowledgementOfEveryOwnersHistory) {
    open();
    startSession();
    const int other = updates()->openSessionOwner();
    EXPECT_FALSE(quitAnswer());
    EXPECT_FALSE(recording());
    EXPECT_FALSE(engine->historySaveFailed());
    ASSERT_EQ(storedSessions().size(), 1u);
    EXPECT_TRUE(storedSessions()[0].linkedToHistory);

    testsupport::runCoro(updates()->publishActivity(other, UpdateActivitySnapshot(), true));
    EXPECT_TRUE(quitAnswer());
    testsupport::runCoro(updates()->retireSessionOwner(other));
}

// The screen goes away during a start press while the host is slow to take the retirement's
// first report: that retirement leaves the owner to the press, and the press, once finished,
// still retires it and ends the session, rather than leaving both for a quit.
TEST_F(WorkspaceLifecycleTest, ADisposalDuringAStartPressIsRetiredOnceThePressEnds) {
    open();
    const int owner = engine->updateOwner();
    host.backend->latchStarts = true;
    auto press = toolkit::SharedFuture<void>::fromTask(engine->onStartStopTranscription());
    ASSERT_TRUE(testsupport::waitUntil([&] { return hostCalls(QStringLiteral("start:")) == 1; }));

    messenger.hold(NativeDesktopUpdateService::kChannelName);
    engine->dispose();
    ASSERT_TRUE(testsupport::waitUntil([&] { return messenger.heldCalls() == 1; }));
    host.backend->lastStream()->completeStart();
    // The press stops the capture it started for a screen that is gone, and comes to its end.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return hostCalls(QStringLiteral("stop:")) == 1 && !recording(); }));
    testsupport::waitUntil([] { return false; }, 200ms);
    messenger.release();
    testsupport::runFuture(press);

    EXPECT_TRUE(ownerRetired(owner));
    EXPECT_FALSE(recording());
    const auto rows = storedSessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("interrupted"));
    EXPECT_TRUE(rows[0].linkedToHistory);
}

} // namespace
