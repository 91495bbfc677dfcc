/*
 * Exercises the gate that decides whether the application may be terminated, following its
 * revision number through each case. A permit needs a probe that reports capture stopped, an idle
 * activity, and an acknowledgement that names the current revision. Recording activity, starting a
 * capture and stopping one each move the revision, so an earlier acknowledgement or permit no
 * longer counts.
 */
#include "host/NativeUpdateSafetyGate.h"

#include <gtest/gtest.h>

using host::NativeUpdateSafetyGate;

namespace {

NativeUpdateSafetyGate::Activity idle() {
    NativeUpdateSafetyGate::Activity activity;
    // The only field that has to be cleared: a default activity has its history save pending and
    // would not count as idle.
    activity.historySavePending = false;
    return activity;
}

// A gate made ready: probe says stopped, idle reported and acknowledged.
struct ReadyGate {
    NativeUpdateSafetyGate gate;
    bool stopped = true;
    ReadyGate() {
        // The probe captures this and reads stopped at the time of each query, so a test can flip
        // the flag later. For the same reason a ReadyGate must stay where it was built.
        gate.configureNativeCaptureProbe([this] { return stopped; });
        const auto revision = gate.recordActivity(idle());
        EXPECT_TRUE(gate.acknowledgeHistorySaved(revision));
    }
};

} // namespace

TEST(NativeUpdateSafetyGate, FreshGateIsNotReadyButAllowsCapture) {
    NativeUpdateSafetyGate gate;
    EXPECT_FALSE(gate.isWired());
    EXPECT_TRUE(gate.allowsNewCapture());
    EXPECT_EQ(gate.revision(), 0);
    EXPECT_FALSE(gate.acquire(true).has_value()) << "history save is pending at start";
    gate.configureNativeCaptureProbe([] { return true; });
    EXPECT_TRUE(gate.isWired());
    EXPECT_FALSE(gate.acquire(true).has_value());
}

TEST(NativeUpdateSafetyGate, AcknowledgementsOnlyForTheCurrentRevisionAndIdleActivity) {
    NativeUpdateSafetyGate gate;
    gate.configureNativeCaptureProbe([] { return true; });
    EXPECT_EQ(gate.recordActivity(idle()), 1);
    EXPECT_FALSE(gate.acknowledgeHistorySaved(0));
    EXPECT_FALSE(gate.acknowledgeHistorySaved(2));
    EXPECT_TRUE(gate.acknowledgeHistorySaved(1));

    auto busy = idle();
    busy.recording = true;
    EXPECT_EQ(gate.recordActivity(busy), 2);
    EXPECT_FALSE(gate.acknowledgeHistorySaved(2)) << "not idle";
    EXPECT_FALSE(gate.acquire(true).has_value());
}

TEST(NativeUpdateSafetyGate, CaptureStartWithdrawsAcknowledgementUntilFullStopAndNewAck) {
    ReadyGate ready;
    auto& gate = ready.gate;
    ASSERT_TRUE(gate.captureWillStart());
    // ReadyGate used revision 1 for its idle report, so the start makes it 2 and the stop below
    // makes it 3.
    EXPECT_EQ(gate.revision(), 2);
    EXPECT_TRUE(gate.nativeCaptureTransition());
    EXPECT_FALSE(gate.acquire(true).has_value());

    gate.captureDidStop();
    EXPECT_EQ(gate.revision(), 3);
    EXPECT_FALSE(gate.acquire(true).has_value()) << "the old acknowledgement is gone";
    EXPECT_FALSE(gate.acknowledgeHistorySaved(1));
    const auto revision = gate.recordActivity(idle());
    ASSERT_TRUE(gate.acknowledgeHistorySaved(revision));

    ready.stopped = false;
    EXPECT_FALSE(gate.acquire(true).has_value()) << "the probe says capture still runs";
    ready.stopped = true;
    EXPECT_TRUE(gate.acquire(true).has_value());
}

TEST(NativeUpdateSafetyGate, OnePermitAtATimeBlocksCaptureAndGoesStaleWithTheRevision) {
    ReadyGate ready;
    auto& gate = ready.gate;
    EXPECT_FALSE(gate.acquire(false).has_value()) << "an unconfirmed request gets no permit";
    const auto first = gate.acquire(true);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->id, 1);
    EXPECT_TRUE(gate.canTerminate(*first));
    EXPECT_FALSE(gate.acquire(true).has_value());

    const auto revision = gate.revision();
    EXPECT_FALSE(gate.captureWillStart());
    EXPECT_EQ(gate.revision(), revision) << "a refused start changes nothing";
    EXPECT_FALSE(gate.allowsNewCapture());

    // Even an identical idle report moves the revision. The permit was issued for the old one, and
    // acknowledging the new revision does not revive it.
    const auto newRevision = gate.recordActivity(idle());
    EXPECT_FALSE(gate.canTerminate(*first)) << "stale after the revision moved";
    EXPECT_TRUE(gate.acknowledgeHistorySaved(newRevision));
    EXPECT_FALSE(gate.canTerminate(*first));
    EXPECT_FALSE(gate.acquire(true).has_value()) << "still outstanding until released";

    gate.release(*first);
    const auto second = gate.acquire(true);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->id, 2);
    EXPECT_TRUE(gate.canTerminate(*second));
    // The first permit was already released and the second is now held, so a late or repeated
    // release must not free a permit that belongs to somebody else.
    gate.release(*first);
    EXPECT_EQ(gate.permit(), second) << "releasing an old permit does nothing";
    gate.release(*second);
    EXPECT_EQ(gate.acquire(true)->id, 3);
}
