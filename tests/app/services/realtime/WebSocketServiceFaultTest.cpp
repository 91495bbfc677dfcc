/*
 * Drives the service through failures: terminal errors, refused or stalled upgrades, lease
 * conflicts and late leases, unanswered stops, failed heartbeats and oversized frames. The tests
 * set the fault on the fake endpoints, act through the fixture's helpers, then check three sides:
 * the client's status and last failure, the socket as the fake sees it, and the lease table.
 * Remote effects arrive later than the client's own state change, so most of them are polled with
 * waitUntil.
 */
#include "tests/app/services/realtime/RealtimeConnectionFixture.h"
#include "tests/support/LogCapture.h"

#include <QLoggingCategory>

namespace {

using WebSocketServiceFaultTest = RealtimeConnectionFixture;

} // namespace

TEST_F(WebSocketServiceFaultTest, TerminalErrorIsRecordedBeforeListenersWhoMayDisconnectInside) {
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    startNow();
    QStringList seen;
    QObject::connect(
        websocket.get(), &WebSocketService::messageReceived, [&](const RealtimeMessage& message) {
            // The failure is sampled inside the listener, so the third entry is filled only if the
            // service stores it before it emits the message.
            seen.append(lastFailure());
            if (message.type() == QStringLiteral("error") && message.isTerminalError()) {
                websocket->disconnect(); // inside the socket's own signal
            }
        });
    // All three frames must reach the listener, the unparsable one included. The first two leave
    // no failure behind; the third is terminal, and its upstream origin decides the recorded text,
    // not its code SOMETHING.
    realtime().sendMessage(0, QStringLiteral("error"), {{"code", "X"}, {"terminal", false}});
    realtime().sendText(0, "{not json");
    realtime().sendMessage(0, QStringLiteral("error"),
                           {{"code", "SOMETHING"}, {"origin", "upstream"}, {"terminal", true}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("<none>"), QStringLiteral("<none>"),
                                 QStringLiteral("backend/UPSTREAM_FAILED")}));
    // The listener's own disconnect leaves the status at disconnected, not error. Closing the
    // socket and giving back the lease finish later, so those two are waited for.
    EXPECT_EQ(websocket->status(), WebSocketStatus::disconnected);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !realtime().isOpen(0); }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !endpoints.lease.leaseOf(userId()); }));
    // Frames after the clean-up reach nobody.
    websocket->send(QByteArray(6400, 'x'));
    EXPECT_EQ(realtime().latest().audio.size(), 0);
}

TEST_F(WebSocketServiceFaultTest, RefusedOrStalledUpgradesFailAndGiveTheLeaseBack) {
    const struct {
        fakeservice::RealtimeEndpoint::Upgrade upgrade;
        QString failure;
    } cases[] = {
        {fakeservice::RealtimeEndpoint::Upgrade::refuse,
         QStringLiteral("connection/NETWORK_ERROR")},
        {fakeservice::RealtimeEndpoint::Upgrade::stall, QStringLiteral("connection/TIMEOUT")},
    };
    // Both faults strike after the lease was acquired. The stalled upgrade runs into the fixture's
    // one-second connect bound, while the refused one is reported as a network error.
    for (const auto& c : cases) {
        realtime().upgrade = c.upgrade;
        EXPECT_EQ(connectNow(), WebSocketConnectResult::failed);
        EXPECT_EQ(lastFailure(), c.failure);
        EXPECT_EQ(websocket->status(), WebSocketStatus::error);
        // Awaiting the disconnect completes the release, so the lease can be checked without
        // polling and the next round starts with none held.
        testsupport::runCoro(websocket->disconnectAndWait());
        EXPECT_FALSE(endpoints.lease.leaseOf(userId()));
    }
    // Stale lease headers are refused by the service too.
    realtime().upgrade = fakeservice::RealtimeEndpoint::Upgrade::accept;
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    // The second service presents the same user and the same device id as the first, so sharing a
    // device does not excuse it from the conflict.
    auto second = makeService();
    EXPECT_EQ(testsupport::runCoro(second->connect(false)), WebSocketConnectResult::leaseConflict);
    EXPECT_EQ(second->lastFailure()->toString(), QStringLiteral("lease/REALTIME_LEASE_CONFLICT"));
    // A conflict is an answer for the caller to act on: the failure is recorded, yet the status
    // returns to disconnected instead of error, and a takeover can follow on the same object.
    EXPECT_EQ(second->status(), WebSocketStatus::disconnected);
    // A confirmed takeover moves the lease; the old socket hears it was replaced.
    QStringList events;
    // A message without a security event is recorded as an empty text, so the comparison below
    // also fails if some other message arrives first.
    QObject::connect(
        websocket.get(), &WebSocketService::messageReceived,
        [&](const RealtimeMessage& m) { events.append(m.securityEvent().value_or(QString())); });
    EXPECT_EQ(testsupport::runCoro(second->connect(true)), WebSocketConnectResult::connected);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !events.isEmpty(); }));
    EXPECT_EQ(events, QStringList{QStringLiteral("realtime_lease_replaced")});
}

TEST_F(WebSocketServiceFaultTest, LeasesSwitchedOffConnectWithTheBearerOnly) {
    // The service can run without leases. The client must then connect without holding one and
    // leave out both lease headers, rather than send them empty.
    endpoints.lease.leasesEnabled = false;
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    const auto& socket = realtime().latest();
    EXPECT_TRUE(socket.hasHeader("Authorization"));
    EXPECT_FALSE(socket.hasHeader("X-Orvanta-Lease-Session"));
    EXPECT_FALSE(socket.hasHeader("X-Orvanta-Fencing-Token"));
    EXPECT_FALSE(websocket->heldLease());
}

TEST_F(WebSocketServiceFaultTest, ALateLeaseIsReleased) {
    fakeservice::Reply late =
        fakeservice::Reply::json(200, {{"session_id", "late-session"},
                                       {"fencing_token", 77},
                                       {"expires_at", "2030-01-01T00:00:00.000Z"}});
    // With the bound of 300 ms set below, the attempt gives up about 300 ms before this reply
    // arrives. The reply then grants a lease that no connection will use, and it would block later
    // connects unless the client releases it.
    late.delay = 600ms; // past the connection's bound, within the request's own
    auto deps = dependencies();
    deps.connectTimeout = 300ms;
    websocket = std::make_unique<WebSocketService>(deps);
    service.enqueueReply("POST", QStringLiteral("/realtime/lease/acquire"), late);
    EXPECT_EQ(connectNow(), WebSocketConnectResult::failed);
    EXPECT_EQ(lastFailure(), QStringLiteral("lease/TIMEOUT"));
    EXPECT_EQ(websocket->status(), WebSocketStatus::error);
    // Matches the session id in the request body, so a release of some other lease does not
    // satisfy the wait.
    const auto released = [&] {
        for (const auto& request :
             service.requestsTo("DELETE", QStringLiteral("/realtime/lease/current"))) {
            if (request.json().value("session_id", "") == "late-session") {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(testsupport::waitUntil(released, 3s));
    // No upgrade was requested: the late lease must not revive an attempt already reported as
    // failed.
    EXPECT_EQ(realtime().upgradeRequests(), 0);
}

TEST_F(WebSocketServiceFaultTest, DisconnectDuringTheLeaseCallAbandonsTheAttempt) {
    fakeservice::Reply slow =
        fakeservice::Reply::json(200, {{"session_id", "slow-session"},
                                       {"fencing_token", 5},
                                       {"expires_at", "2030-01-01T00:00:00.000Z"}});
    slow.delay = 300ms;
    service.enqueueReply("POST", QStringLiteral("/realtime/lease/acquire"), slow);
    // The shared future starts the attempt and lets it run on while the test acts. Waiting for the
    // acquire request makes sure that the disconnect falls within the lease call.
    auto attempt = toolkit::SharedFuture<WebSocketConnectResult>::fromTask(websocket->connect());
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return service.count("POST", QStringLiteral("/realtime/lease/acquire")) == 1; }));
    // A second connect during a pending one fails instead of joining it or asking for another
    // lease.
    EXPECT_EQ(testsupport::runCoro(websocket->connect()), WebSocketConnectResult::failed);
    websocket->disconnect();
    EXPECT_EQ(testsupport::runFuture(attempt), WebSocketConnectResult::failed);
    // The caller ended this attempt, so it returns failed without recording a failure and without
    // the error status that a timeout leaves.
    EXPECT_EQ(lastFailure(), QStringLiteral("<none>"));
    EXPECT_EQ(websocket->status(), WebSocketStatus::disconnected);
    // Read without polling: the lease granted by the slow reply must have been given back, exactly
    // once, by the time the attempt's future resolves.
    EXPECT_EQ(service.count("DELETE", QStringLiteral("/realtime/lease/current")), 1);
    EXPECT_EQ(realtime().upgradeRequests(), 0);
}

TEST_F(WebSocketServiceFaultTest, StopWithoutReplyTimesOutAndDisconnects) {
    // With no connection there is nothing to wait for, and the stop reports disconnected instead
    // of throwing.
    EXPECT_EQ(testsupport::runCoro(websocket->stopTask()),
              (RealtimeStopResult{QStringLiteral("disconnected"), false}));
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    startNow();
    // The fake stays silent, so the stop ends at the fixture's 300 ms bound. The service then
    // drops the whole connection, as the state of the task on the other side is unknown.
    realtime().answerStop = false;
    EXPECT_EQ(testsupport::runCoro(websocket->stopTask()),
              (RealtimeStopResult{QStringLiteral("timeout"), false}));
    EXPECT_EQ(websocket->status(), WebSocketStatus::disconnected);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !endpoints.lease.leaseOf(userId()); }));
}

TEST_F(WebSocketServiceFaultTest, AFailedHeartbeatClosesTheConnection) {
    auto deps = dependencies();
    deps.heartbeatInterval = 50ms;
    // The wait is shorter than the interval, so an unanswered renewal is given up before the next
    // one is due.
    deps.heartbeatTimeout = 40ms;
    websocket = std::make_unique<WebSocketService>(deps);
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    // Two renewals pass first. This shows that the short bounds alone do not end the connection
    // and that the later error comes from the hanging reply.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return service.count("POST", QStringLiteral("/realtime/lease/heartbeat")) >= 2; }));
    EXPECT_EQ(websocket->status(), WebSocketStatus::connected);
    service.setReply("POST", QStringLiteral("/realtime/lease/heartbeat"),
                     fakeservice::Reply::hanging());
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return websocket->status() == WebSocketStatus::error; }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !realtime().isOpen(0); }));
}

// The lease stays valid three heartbeat periods, so a renewal answered late but within its
// period is no reason to end a healthy session. Here the shipped wait is scaled to a short
// period and the service answers each renewal after 85 % of it.
TEST_F(WebSocketServiceFaultTest, ARenewalAnsweredLateButWithinItsPeriodKeepsTheSession) {
    // Default-constructed dependencies carry the shipped bounds; only their ratio is used. A share
    // of 0.9 would give a wait of 900 ms and let the 850 ms reply through, while 0.8 would give
    // 800 ms and end the session. Lowering the shipped timeout too far therefore fails this test.
    const WebSocketServiceDependencies shipped;
    const double waitShare =
        double(shipped.heartbeatTimeout.count()) / double(shipped.heartbeatInterval.count());
    auto deps = dependencies();
    deps.heartbeatInterval = 1000ms;
    deps.heartbeatTimeout = std::chrono::milliseconds(qint64(1000 * waitShare));
    endpoints.lease.heartbeatDelay = 850ms;
    websocket = std::make_unique<WebSocketService>(deps);
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    const QString heartbeat = QStringLiteral("/realtime/lease/heartbeat");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // The wait also ends when the connection is lost, so a failure shows at once instead
            // of after the full ten seconds.
            return service.count("POST", heartbeat) >= 3 ||
                   websocket->status() != WebSocketStatus::connected;
        },
        10s));
    EXPECT_EQ(websocket->status(), WebSocketStatus::connected);
    EXPECT_EQ(lastFailure(), QStringLiteral("<none>"));
    EXPECT_TRUE(realtime().isOpen(0));
}

TEST_F(WebSocketServiceFaultTest, TokensAndLeaseHeadersNeverReachTheLog) {
    // Debug lines are switched on because a leak at the lowest level counts as well.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    // Every line of the client's side; the fake service's own server log is not the client's.
    auto logged = std::make_unique<testsupport::LogCapture>(&testsupport::LogCapture::notServerLog);
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    // Copied while the lease is held, since the disconnect below ends it and the session id is
    // still needed for the search.
    const auto lease = *websocket->heldLease();
    startNow();
    testsupport::runCoro(websocket->disconnectAndWait());
    // The lines are taken and the capture ended before the token is read again, so that call adds
    // nothing to the searched log. The filter is set back for the tests that follow in this
    // process.
    const QStringList realtimeLog = logged->messages();
    logged.reset();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    const auto token = testsupport::runCoro(notifier->getValidAccessToken());
    // An empty log would let the loop pass without checking anything. The exact clean-up line
    // expected at the end likewise shows that the client's own messages were captured.
    EXPECT_FALSE(realtimeLog.isEmpty());
    for (const QString& line : realtimeLog) {
        EXPECT_FALSE(line.contains(*token)) << line.toStdString();
        EXPECT_FALSE(line.contains(lease.sessionId)) << line.toStdString();
    }
    EXPECT_TRUE(realtimeLog.contains(QStringLiteral("Cleaning up WebSocket connection with status: "
                                                    "WebSocketStatus.disconnected")));
}

TEST_F(WebSocketServiceFaultTest, AFrameAboveTheCapEndsTheConnectionWithoutHarm) {
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    startNow();
    // One byte above the limit is the smallest frame that must be refused.
    realtime().sendText(0, QByteArray(RealtimeMessage::kMaxFrameBytes + 1, 'a'));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !websocket->hasChannel(); }));
    // The test fixes the category of the failure but leaves the exact code open.
    EXPECT_TRUE(lastFailure().startsWith(QStringLiteral("connection/")))
        << lastFailure().toStdString();
    EXPECT_FALSE(websocket->taskReady());
    EXPECT_TRUE(testsupport::waitUntil([&] { return !endpoints.lease.leaseOf(userId()); }));
}
