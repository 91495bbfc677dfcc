/*
 * Exercises the realtime lease calls against the fake service, first one by one and then through
 * the heartbeat object that repeats them on a timer. A lease belongs to one session and is
 * identified by a fencing token. Each step passes on the handle the previous one returned, and an
 * outdated handle is refused. The heartbeat tests check that renewed handles are carried forward,
 * and that the first failure, whether a timeout or a refusal, is reported once and ends the
 * renewals.
 */
#include "app/services/RealtimeLeaseHeartbeat.h"
#include "tests/app/services/account/AccountFixture.h"

namespace {

const QString kDevice = QStringLiteral("0f0e0d0c-0b0a-4908-8706-050403020100");
// Both sessions use the same device id, so the conflicts below arise from the session alone.
const QString kSessionA = QStringLiteral("7d2c0c5e-8a43-4d6c-9a51-000000000001");
const QString kSessionB = QStringLiteral("7d2c0c5e-8a43-4d6c-9a51-000000000002");

class RealtimeLeaseTest : public AccountFixture {
protected:
    // A refused request throws out of this helper, so tests that expect a refusal call the service
    // through failureCode() instead.
    RealtimeLeaseHandle acquire(const QString& sessionId, bool takeover = false) {
        return testsupport::runCoro(account->acquireRealtimeLease(takeover, kDevice, sessionId));
    }
    // Asks the fake endpoint and not the client who holds the lease. An empty string means that
    // nobody does.
    QString heldSession() const {
        const auto lease = endpoints.lease.leaseOf(QStringLiteral("user-1"));
        return lease ? lease->sessionId : QString();
    }
};

} // namespace

TEST_F(RealtimeLeaseTest, AcquiredRenewedAndReleased) {
    const RealtimeLeaseHandle first = acquire(kSessionA);
    EXPECT_EQ(first.sessionId, kSessionA);
    EXPECT_EQ(heldSession(), kSessionA);

    const auto sent = service.requestsTo("POST", QStringLiteral("/realtime/lease/acquire"));
    ASSERT_EQ(sent.size(), 1);
    // A byte comparison, so it also fixes the order of the keys.
    EXPECT_EQ(sent[0].body,
              QByteArray(R"({"session_id":")" + kSessionA.toLatin1() + R"(","device_id":")" +
                         kDevice.toLatin1() + R"(","confirmed_takeover":false})"));
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_TRUE(sent[0].header("Authorization").startsWith("Bearer "));
    EXPECT_FALSE(sent[0].hasHeader("Idempotency-Key"));

    // Makes the endpoint issue a new token on each heartbeat, which is what lets the test tell the
    // old handle from the renewed one.
    endpoints.lease.newFencingTokenOnHeartbeat = true;
    const RealtimeLeaseHandle renewed =
        testsupport::runCoro(account->heartbeatRealtimeLease(first));
    EXPECT_EQ(renewed.sessionId, kSessionA);
    EXPECT_GT(renewed.fencingToken, first.fencingToken);

    // The old token no longer names the lease; the renewed one does.
    EXPECT_EQ(failureCode(account->heartbeatRealtimeLease(first)),
              QStringLiteral("REALTIME_LEASE_CONFLICT"));
    testsupport::runCoro(account->releaseRealtimeLease(renewed));
    EXPECT_TRUE(heldSession().isEmpty());
    const auto released = service.requestsTo("DELETE", QStringLiteral("/realtime/lease/current"));
    ASSERT_EQ(released.size(), 1);
    EXPECT_EQ(released[0].json()["fencing_token"], renewed.fencingToken);
}

TEST_F(RealtimeLeaseTest, ALeaseHeldByAnotherLiveSessionIsTakenOverOnlyWhenConfirmed) {
    const RealtimeLeaseHandle elsewhere = acquire(kSessionA);

    EXPECT_EQ(failureCode(account->acquireRealtimeLease(false, kDevice, kSessionB)),
              QStringLiteral("REALTIME_LEASE_CONFLICT"));
    EXPECT_EQ(heldSession(), kSessionA);

    const RealtimeLeaseHandle taken = acquire(kSessionB, true);
    EXPECT_EQ(taken.sessionId, kSessionB);
    // The token grows with a takeover, so the handle of the replaced session falls behind.
    EXPECT_GT(taken.fencingToken, elsewhere.fencingToken);
    EXPECT_EQ(service.requestsTo("POST", QStringLiteral("/realtime/lease/acquire"))
                  .last()
                  .json()["confirmed_takeover"],
              true);

    // The replaced session can neither renew nor release the lease it lost.
    EXPECT_EQ(failureCode(account->heartbeatRealtimeLease(elsewhere)),
              QStringLiteral("REALTIME_LEASE_CONFLICT"));
    // Releasing a lost lease completes without an error, as an exception would come out of runCoro
    // and fail the test. The lease of the other session stays untouched.
    testsupport::runCoro(account->releaseRealtimeLease(elsewhere));
    EXPECT_EQ(heldSession(), kSessionB);
}

TEST_F(RealtimeLeaseTest, HeartbeatKeepsTheLeaseAndTakesTheRenewedHandle) {
    endpoints.lease.newFencingTokenOnHeartbeat = true;
    const RealtimeLeaseHandle first = acquire(kSessionA);
    int failures = 0;
    // The 200ms is the interval between renewals and the 190ms is the bound on a single one, so a
    // renewal ends before the next is due.
    RealtimeLeaseHeartbeat heartbeat(
        account, first, [&](std::exception_ptr) { ++failures; }, 200ms, 190ms);

    // Also waits for a moment with no renewal in flight. Otherwise the service could already hold
    // a newer token than the handle compared at the end.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return service.count("POST", QStringLiteral("/realtime/lease/heartbeat")) >= 3 &&
               !heartbeat.isRenewing();
    }));
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(heartbeat.isRunning());
    // Each renewal sent the handle the previous one answered.
    const auto beats = service.requestsTo("POST", QStringLiteral("/realtime/lease/heartbeat"));
    for (qsizetype i = 1; i < beats.size(); ++i) {
        EXPECT_GT(beats[i].json()["fencing_token"].get<qint64>(),
                  beats[i - 1].json()["fencing_token"].get<qint64>());
    }
    EXPECT_EQ(heartbeat.handle().fencingToken,
              endpoints.lease.leaseOf(QStringLiteral("user-1"))->fencingToken);
}

TEST_F(RealtimeLeaseTest, AStalledHeartbeatFailsOnceAndNothingPilesUp) {
    const RealtimeLeaseHandle first = acquire(kSessionA);
    service.setReply("POST", QStringLiteral("/realtime/lease/heartbeat"),
                     fakeservice::Reply::hanging());
    std::vector<std::exception_ptr> failures;
    // With an interval of 30ms the effective bound is 30ms too, far below the one-second request
    // timeout, so the failure comes from the heartbeat's own limit.
    RealtimeLeaseHeartbeat heartbeat(
        account, first, [&](std::exception_ptr error) { failures.push_back(error); }, 30ms,
        500ms /* more than the interval: bounded by it */);

    ASSERT_TRUE(testsupport::waitUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(failures[0]), toolkit::TimeoutError);
    EXPECT_FALSE(heartbeat.isRunning());
    // Under load the bound can pass before the server has read the request; what matters is
    // that no second renewal follows the failed one.
    EXPECT_LE(service.count("POST", QStringLiteral("/realtime/lease/heartbeat")), 1);
}

TEST_F(RealtimeLeaseTest, ARefusedHeartbeatStopsTheRenewals) {
    const RealtimeLeaseHandle first = acquire(kSessionA);
    // Makes `first` outdated before the heartbeat starts, so its very first renewal meets a
    // conflict.
    acquire(kSessionB, true); // taken over elsewhere
    std::vector<std::exception_ptr> failures;
    RealtimeLeaseHeartbeat heartbeat(
        account, first, [&](std::exception_ptr error) { failures.push_back(error); }, 100ms, 90ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !failures.empty(); }));
    // Wraps the stored exception in a task so that failureCode() can read its code. The error is
    // passed as a parameter, which is copied into the coroutine's frame, while a capture would
    // live in the temporary lambda. The co_return is never reached but makes the lambda a
    // coroutine.
    EXPECT_EQ(failureCode([](std::exception_ptr error) -> QCoro::Task<void> {
                  std::rethrow_exception(error);
                  co_return;
              }(failures[0])),
              QStringLiteral("REALTIME_LEASE_CONFLICT"));
    EXPECT_FALSE(heartbeat.isRunning());
    EXPECT_EQ(failures.size(), 1u);
}
