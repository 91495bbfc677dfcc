/*
 * Checks when the update actions start something, are refused as busy, or fail with a code shown
 * in the state. HostUpdatesRig runs the notifier against the host's updater, where the tests call
 * the engine's delegate to move the stage along. ScriptedUpdateHost gives fixed answers to single
 * methods instead. Stage changes reach the state later than the call that causes them, so the
 * tests wait for the new stage and for the capabilities before going on.
 */
#include "app/models/NativeUpdateCodes.h"
#include "tests/app/providers/desktop_update/UpdatesRig.h"

#include <gtest/gtest.h>

namespace {

using namespace updatetest;

TEST(NativeDesktopUpdateActionsTest, ACheckIsRefusedAsBusyWhileAnUpdateIsUnderWay) {
    HostUpdatesRig rig;
    EXPECT_EQ(testsupport::runCoro(rig.updates().checkMacUpdate()), MacUpdateActionResult::started);
    EXPECT_EQ(rig.host.engine.checks, 1);
    // A status event withdraws the capabilities until they are read again, so their presence shows
    // that the refresh after the check is done.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.state().capabilities.has_value(); }));
    // `busy` covers only the running call, which has ended; the refusal below comes from the
    // "checking" stage.
    EXPECT_FALSE(rig.state().busy);
    EXPECT_EQ(rig.state().status->stage, QStringLiteral("checking"));

    // The host is checking: nothing is asked.
    EXPECT_EQ(testsupport::runCoro(rig.updates().checkMacUpdate()), MacUpdateActionResult::busy);
    EXPECT_EQ(rig.host.engine.checks, 1);

    // A second action while the first runs is refused too.
    rig.host.engine.delegate->didFinishUpdateCycle(std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return rig.state().capabilities && rig.state().status->stage == QLatin1String("idle");
    }));
    // The task already runs up to its first suspension here, which is why `busy` is set on the
    // next line before anything is awaited.
    auto running =
        toolkit::SharedFuture<MacUpdateActionResult>::fromTask(rig.updates().checkMacUpdate());
    EXPECT_TRUE(rig.state().busy);
    EXPECT_EQ(testsupport::runCoro(rig.updates().checkMacUpdate()), MacUpdateActionResult::busy);
    EXPECT_EQ(testsupport::runFuture(running), MacUpdateActionResult::started);
    // Four calls were made and two reached the engine; the refused ones never got that far.
    EXPECT_EQ(rig.host.engine.checks, 2);
}

TEST(NativeDesktopUpdateActionsTest, AFailedCheckIsUnavailableOrFailedByItsCode) {
    // The first two codes say that this installation cannot update at all; a timeout or a code
    // without a rule of its own counts as a failed attempt.
    const struct {
        const char* code;
        MacUpdateActionResult result;
    } rows[] = {
        {"IDENTITY_MISMATCH", MacUpdateActionResult::unavailable},
        {"READ_ONLY_LOCATION", MacUpdateActionResult::unavailable},
        {"TIMEOUT", MacUpdateActionResult::failed},
        {"SOMETHING_NEW", MacUpdateActionResult::failed},
    };
    for (const auto& row : rows) {
        ScriptedUpdateHost host;
        host.answerWith(QStringLiteral("getCapabilities"), readyCapabilityMap());
        host.failWith(QStringLiteral("check"), QString::fromLatin1(row.code));
        UpdateCells cells(host.library());
        EXPECT_EQ(testsupport::runCoro(cells.updates->checkMacUpdate()), row.result) << row.code;
        // A code that isKnownFailure does not recognise is replaced by a general one, so the state
        // never shows arbitrary text from the host.
        const QString shown = native_update_codes::isKnownFailure(QString::fromLatin1(row.code))
                                  ? QString::fromLatin1(row.code)
                                  : QStringLiteral("NATIVE_OPERATION_FAILED");
        EXPECT_EQ(cells.state().failure, shown) << row.code;
        EXPECT_FALSE(cells.state().busy) << row.code;
        // Although getCapabilities is scripted to succeed, a failed check leaves the state without
        // capabilities.
        EXPECT_FALSE(cells.state().capabilities.has_value()) << row.code;
    }

    ScriptedUpdateHost host;
    QCborMap pending = readyCapabilityMap();
    // A pending install is enough to refuse a check: the result is busy and the host gets no
    // "check" call.
    pending.insert(QStringLiteral("installPending"), true);
    host.answerWith(QStringLiteral("getCapabilities"), pending);
    UpdateCells cells(host.library());
    testsupport::runCoro(cells.updates->refreshCapabilities());
    ASSERT_TRUE(cells.state().capabilities.has_value());
    EXPECT_EQ(testsupport::runCoro(cells.updates->checkMacUpdate()), MacUpdateActionResult::busy);
    EXPECT_EQ(host.count(QStringLiteral("check")), 0);
    EXPECT_FALSE(testsupport::runCoro(cells.updates->checkWindowsUpdate()));
    EXPECT_EQ(cells.state().failure, QStringLiteral("INVALID_CHANNEL"));
}

TEST(NativeDesktopUpdateActionsTest, AnInstallWaitsUntilEveryOwnerIsIdleAndItsHistoryAcknowledged) {
    HostUpdatesRig rig;
    const int owner = rig.updates().openSessionOwner();
    // Recording does not stand in the way of a check, which starts below; it only holds up the
    // install.
    rig.cells.publish(owner, kRecording, false);
    ASSERT_EQ(testsupport::runCoro(rig.updates().checkMacUpdate()), MacUpdateActionResult::started);
    host::UpdateEngineDelegate& engine = *rig.host.engine.delegate;
    engine.didFindValidUpdate();
    engine.willDownloadUpdate();
    engine.willExtractUpdate();
    engine.didExtractUpdate();
    engine.willInstallUpdate();
    int installed = 0;
    // Returning true means that the host keeps the callback and will run it itself; `installed`
    // counts how often it does.
    ASSERT_TRUE(engine.shouldPostponeRelaunch([&] { ++installed; }));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return rig.state().capabilities &&
               rig.state().status->stage == QLatin1String("waitingForIdle");
    }));
    EXPECT_TRUE(rig.state().capabilities->installPending);

    // Still recording: refused here, nothing reaches the host.
    testsupport::runCoro(rig.updates().resumeMacInstall());
    EXPECT_EQ(rig.state().failure, QStringLiteral("TERMINATION_UNCONFIRMED"));
    rig.host.drainLibrary();
    EXPECT_EQ(rig.host.updater().stage(), QStringLiteral("waitingForIdle"));
    EXPECT_EQ(installed, 0);

    // The session ended and its history is saved: the host acknowledges, the install goes on.
    rig.cells.publish(owner, kIdle, true);
    ASSERT_TRUE(rig.state().historySaveAcknowledged);
    testsupport::runCoro(rig.updates().resumeMacInstall());
    // The callback kept since the postponement has now run, exactly once.
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(rig.host.updater().stage(), QStringLiteral("installing"));
    EXPECT_FALSE(rig.state().busy);
}

} // namespace
