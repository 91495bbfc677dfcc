/*
 * Tests how the notifier merges the activity of its session owners into one report to the host and
 * keeps its state in step with the answers. An owner is opened, publishes snapshots with a flag
 * for saved history, and retires. In the normal run a publication sends reportActivity, asks
 * historySaved once all is idle and saved, and then reads the capabilities. HostUpdatesRig checks
 * this against the host's real gate, while ScriptedUpdateHost holds back, refuses or breaks single
 * answers.
 */
#include "tests/app/providers/desktop_update/UpdatesRig.h"

#include <gtest/gtest.h>

namespace {

using namespace updatetest;

// Brings a snapshot into the gate's own type so the two can be compared. The fields are filled by
// position, so the order here has to match the declaration of Activity; swapped flags would still
// compile.
host::NativeUpdateSafetyGate::Activity gateActivity(const UpdateActivitySnapshot& s) {
    return {s.recording(), s.realtimeSessionActive(), s.nativeStartPending(), s.nativeStopPending(),
            s.historySavePending()};
}

TEST(NativeDesktopUpdateNotifierTest, OwnersAreCombinedReportedAndRetiredOnlyWhenDone) {
    HostUpdatesRig rig;
    const int first = rig.updates().openSessionOwner();
    const int second = rig.updates().openSessionOwner();
    // Ids count up from 1 and are not reused: the owner opened after the first has left gets 3.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // Only one owner at a time may use the session resources, at first the one opened first. An id
    // that was never handed out, such as 7, is refused as well.
    EXPECT_TRUE(rig.updates().canUseSessionResources(first));
    EXPECT_FALSE(rig.updates().canUseSessionResources(second));
    EXPECT_FALSE(rig.updates().canUseSessionResources(7));
    EXPECT_EQ(rig.gate().revision(), 0) << "opening reports nothing";

    const UpdateActivitySnapshot recording(true, false, false, false, false);
    rig.cells.publish(first, recording, true);
    rig.cells.publish(second, kIdle, true);
    // A flag set by one owner is set in the combined report: the first is recording, the second
    // idle, and the gate sees recording.
    EXPECT_EQ(rig.gate().activity(), gateActivity(recording));
    EXPECT_EQ(rig.state().activity, recording);
    EXPECT_FALSE(rig.state().historySaveAcknowledged);
    ASSERT_TRUE(rig.state().capabilities.has_value()) << "every publication refreshes them";
    EXPECT_TRUE(rig.state().capabilities->captureStartAllowed);

    // Idle, but its history not persisted: still pending, and it cannot leave.
    rig.cells.publish(first, kIdle, false);
    // Unsaved history turns into the fifth flag: one idle owner without saved history and one with
    // it combine to false, false, false, false, true.
    EXPECT_EQ(rig.gate().activity(),
              gateActivity(UpdateActivitySnapshot(false, false, false, false, true)));
    // The refusal is silent: the call returns normally and the owner simply keeps its role.
    rig.cells.retire(first);
    EXPECT_TRUE(rig.updates().canUseSessionResources(first)) << "an unsaved owner stays";
    EXPECT_FALSE(rig.state().historySaveAcknowledged);

    // Everything idle and saved: the host acknowledges the history of that report.
    rig.cells.publish(first, kIdle, true);
    EXPECT_TRUE(rig.gate().activity().isIdle());
    EXPECT_TRUE(rig.state().historySaveAcknowledged);
    EXPECT_EQ(rig.state().failure, std::nullopt);

    // The active owner leaves: the role passes to the other one.
    rig.cells.retire(first);
    EXPECT_FALSE(rig.updates().canUseSessionResources(first));
    EXPECT_TRUE(rig.updates().canUseSessionResources(second));
    // A new owner counts its history as pending until it says otherwise.
    const int third = rig.updates().openSessionOwner();
    EXPECT_EQ(third, 3);
    EXPECT_FALSE(rig.updates().canUseSessionResources(third));
    rig.cells.publish(second, kIdle, true);
    // The second owner is idle and saved, but the third has not published yet, so the combined
    // history is pending and the earlier acknowledgement no longer holds.
    EXPECT_TRUE(rig.gate().activity().historySavePending);
    EXPECT_FALSE(rig.state().historySaveAcknowledged);

    rig.cells.retire(second);
    // The role passes on even to an owner that has not published anything so far.
    EXPECT_TRUE(rig.updates().canUseSessionResources(third));
    rig.cells.publish(third, kIdle, true);
    rig.cells.retire(third);
    // With the last owner gone nobody holds the role, and the combined activity stays idle and
    // acknowledged.
    EXPECT_FALSE(rig.updates().canUseSessionResources(third));
    EXPECT_TRUE(rig.gate().activity().isIdle());
    EXPECT_TRUE(rig.state().historySaveAcknowledged);
    EXPECT_EQ(rig.state().activity, kIdle);

    // Owners that are gone publish nothing.
    const auto revision = rig.gate().revision();
    rig.cells.publish(first, kRecording, false);
    EXPECT_EQ(rig.gate().revision(), revision);
}

TEST(NativeDesktopUpdateNotifierTest, TheEmptyApplicationCheckAnswersOnlyWithoutOwners) {
    HostUpdatesRig rig;
    const int owner = rig.updates().openSessionOwner();
    // An open owner is enough for a refusal, even though it has not published any activity.
    EXPECT_FALSE(testsupport::runCoro(rig.updates().confirmEmptyApplication()));
    EXPECT_EQ(rig.gate().revision(), 0) << "nothing reported while an owner is open";

    rig.cells.publish(owner, kIdle, true);
    rig.cells.retire(owner);
    // Every state the provider publishes is recorded, so an equal count afterwards means that none
    // was published.
    const auto states = rig.cells.states.size();
    EXPECT_TRUE(testsupport::runCoro(rig.updates().confirmEmptyApplication()));
    EXPECT_TRUE(rig.gate().activity().isIdle());
    EXPECT_EQ(rig.cells.states.size(), states) << "the state is not changed";
}

TEST(NativeDesktopUpdateNotifierTest, AReportOvertakenByANewOwnerChangesNothing) {
    ScriptedUpdateHost host;
    toolkit::Promise<QCborValue> report;
    // Holding back this answer leaves the publication suspended halfway, which gives the test room
    // to open another owner.
    host.holdUntil(QStringLiteral("reportActivity"), report);
    host.answerWith(QStringLiteral("historySaved"), true);
    host.answerWith(QStringLiteral("getCapabilities"), readyCapabilityMap());
    UpdateCells cells(host.library());
    const int owner = cells.updates->openSessionOwner();
    auto publishing =
        toolkit::SharedFuture<void>::fromTask(cells.updates->publishActivity(owner, kIdle, true));
    // The report has to have reached the host before the next owner opens; otherwise that owner
    // would be part of it and nothing would be overtaken.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return host.count(QStringLiteral("reportActivity")) == 1; }));
    // The new owner's history counts as pending, so the report under way, idle and saved, no
    // longer describes all owners. Acknowledging it would cover history that is not saved.
    cells.updates->openSessionOwner();
    QCborMap revision;
    revision.insert(QStringLiteral("revision"), 3);
    report.setValue(revision);
    testsupport::runFuture(publishing);
    // The late answer is dropped: the state is still the initial one and neither follow-up call is
    // made.
    EXPECT_EQ(cells.state(), NativeDesktopUpdateState{});
    EXPECT_EQ(host.count(QStringLiteral("historySaved")), 0);
    EXPECT_EQ(host.count(QStringLiteral("getCapabilities")), 0);
}

TEST(NativeDesktopUpdateNotifierTest, FailedReportsAndRefusedAcknowledgementsShowInTheState) {
    ScriptedUpdateHost host;
    QCborMap revision;
    revision.insert(QStringLiteral("revision"), 3);
    host.answerWith(QStringLiteral("reportActivity"), revision);
    host.answerWith(QStringLiteral("historySaved"), false);
    host.answerWith(QStringLiteral("getCapabilities"), readyCapabilityMap());
    UpdateCells cells(host.library());
    const int owner = cells.updates->openSessionOwner();

    cells.publish(owner, kIdle, true);
    // The refusal shows until the capability read that follows every publication.
    const bool refusalShown =
        std::any_of(cells.states.begin(), cells.states.end(), [](const auto& shown) {
            // A refused acknowledgement does not undo the report: the activity is taken over while
            // the history stays unacknowledged. The recorded states are searched because this
            // failure need not last into the final one.
            return shown.failure == QLatin1String("INVALID_REVISION") && shown.activity == kIdle &&
                   !shown.historySaveAcknowledged;
        });
    EXPECT_TRUE(refusalShown);
    EXPECT_FALSE(cells.state().historySaveAcknowledged);
    EXPECT_EQ(cells.state().activity, kIdle);
    ASSERT_TRUE(cells.state().capabilities.has_value());

    // From here on the report itself fails, before any acknowledgement or capability read could
    // follow.
    host.failWith(QStringLiteral("reportActivity"), QStringLiteral("INVALID_ACTIVITY"));
    const UpdateActivitySnapshot stopping(false, false, false, true, false);
    try {
        cells.publish(owner, stopping, true);
        // Reached only if publish returns normally, which would mean that the failure was
        // swallowed.
        ADD_FAILURE() << "the failed report reaches the caller";
    } catch (const NativeDesktopUpdateFailure& failure) {
        EXPECT_EQ(failure.code(), QStringLiteral("INVALID_ACTIVITY"));
    }
    EXPECT_EQ(cells.state().failure, QStringLiteral("INVALID_ACTIVITY"));
    EXPECT_FALSE(cells.state().capabilities.has_value()) << "starts are refused until a refresh";
    // The state shows what the owner last published even though the host did not accept the
    // report.
    EXPECT_EQ(cells.state().activity, stopping);

    // A refresh alone brings the capabilities back and clears the failure; no new report is
    // needed.
    EXPECT_TRUE(testsupport::runCoro(cells.updates->refreshCapabilities()));
    EXPECT_TRUE(cells.state().capabilities.has_value());
    EXPECT_EQ(cells.state().failure, std::nullopt);

    // An answer of the wrong type, text in place of a map, counts as a failure and also withdraws
    // the capabilities read just before.
    host.answerWith(QStringLiteral("getCapabilities"), QStringLiteral("broken"));
    EXPECT_FALSE(testsupport::runCoro(cells.updates->refreshCapabilities()));
    EXPECT_EQ(cells.state().failure, QStringLiteral("INVALID_NATIVE_RESPONSE"));
    EXPECT_FALSE(cells.state().capabilities.has_value());
}

TEST(NativeDesktopUpdateNotifierTest, AStatusClearsTheCapabilitiesUntilItsRefreshReadsThem) {
    HostUpdatesRig rig;
    // Read once beforehand, so that there are capabilities for the status event to withdraw.
    ASSERT_TRUE(testsupport::runCoro(rig.updates().refreshCapabilities()));
    // Emptied so that the search below sees only states caused by this check.
    rig.cells.states.clear();
    ASSERT_EQ(testsupport::runCoro(rig.updates().checkMacUpdate()), MacUpdateActionResult::started);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return rig.state().capabilities.has_value() && rig.state().status &&
               rig.state().status->stage == QLatin1String("checking");
    }));
    const auto cleared =
        std::find_if(rig.cells.states.begin(), rig.cells.states.end(), [](const auto& s) {
            // The first match is the state in which the stage arrived, before the refresh had put
            // the capabilities back.
            return s.status && s.status->stage == QLatin1String("checking");
        });
    ASSERT_NE(cleared, rig.cells.states.end());
    EXPECT_FALSE(cleared->capabilities.has_value()) << "the status event withdraws them first";
    EXPECT_FALSE(rig.state().busy);
}

TEST(NativeDesktopUpdateNotifierTest, TheStagesFailureAndPercentOutliveTheRefreshThatFollows) {
    HostUpdatesRig rig;
    ASSERT_EQ(testsupport::runCoro(rig.updates().checkMacUpdate()), MacUpdateActionResult::started);
    host::UpdateEngineDelegate* engine = rig.host.engine.delegate;
    ASSERT_NE(engine, nullptr);
    // The capability map read after each status names the stage but carries neither; the
    // state once that read is in still has them.
    engine->willDownloadUpdate();
    // 50 of 100 bytes give a progress of 50 percent.
    engine->didReceiveUpdateData(50, 100);
    EXPECT_TRUE(testsupport::waitUntil([&] {
        // One copy per poll, so that all conditions are tested on the same state.
        const auto state = rig.state();
        return state.capabilities && state.status && state.status->stage == u"downloading" &&
               state.status->progress == 50;
    }));
    // The code means "no update" only within the engine's own error domain. With another domain it
    // is an engine failure, so the stage becomes "failed".
    engine->didFinishUpdateCycle(host::UpdateEngineError{QStringLiteral("OtherDomain"),
                                                         host::UpdateEngineError::kNoUpdateFound});
    EXPECT_TRUE(testsupport::waitUntil([&] {
        const auto state = rig.state();
        return state.capabilities && state.status && state.status->stage == u"failed" &&
               state.status->failure == QStringLiteral("UPDATE_ENGINE_FAILED") &&
               state.failure == QStringLiteral("UPDATE_ENGINE_FAILED");
    }));
}

TEST(NativeDesktopUpdateNotifierTest, ADisposedHolderNeitherReportsNorChanges) {
    HostUpdatesRig rig;
    const int owner = rig.updates().openSessionOwner();
    // A shared pointer keeps the notifier alive after the container has let go of it, as happens
    // to a caller that still holds one.
    auto updates = rig.cells.updates;
    rig.cells.container.invalidate(nativeDesktopUpdateProvider);
    // Publishing through the disposed notifier returns normally but sends nothing, so the revision
    // stays 0.
    rig.cells.publish(owner, kIdle, true);
    EXPECT_EQ(rig.gate().revision(), 0);
    EXPECT_FALSE(testsupport::runCoro(updates->confirmEmptyApplication()));
    // The answer is failed, not busy: waiting would not help, and the engine is not asked.
    EXPECT_EQ(testsupport::runCoro(updates->checkMacUpdate()), MacUpdateActionResult::failed);
    EXPECT_EQ(rig.host.engine.checks, 0);
}

} // namespace
