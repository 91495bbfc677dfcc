/*
 * Covers the regular life of a connection: connect, several tasks on one socket, recovery after a
 * loss, replies to a start, device identities and the provider cells. Expectations are mostly read
 * from what the fake endpoint received, namely headers, commands and audio frames, so they hold
 * for the wire and not just for the client's view. Recovery data travels in the start command's
 * config, where previous_session_id names the lost task and reconnect_count numbers the attempts
 * in a row.
 */
#include "app/providers/WebSocketProviders.h"
#include "tests/app/services/realtime/RealtimeConnectionFixture.h"

#include <QNetworkRequest>

#include <QRegularExpression>

namespace {

using WebSocketServiceTest = RealtimeConnectionFixture;

// A command without a config yields an empty object, so lookups on the result fall back to their
// defaults instead of throwing.
nlohmann::json configOf(const nlohmann::json& command) {
    return command.value("config", nlohmann::json::object());
}

} // namespace

TEST_F(WebSocketServiceTest, ConnectsWithTokenAndLeaseAndRunsTasksOnOneSocket) {
    QList<WebSocketStatus> statuses;
    QObject scope; // listeners end with the test body
    QObject::connect(websocket.get(), &WebSocketService::statusChanged, &scope,
                     [&](WebSocketStatus s) { statuses.append(s); });
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    // One connect emits exactly these two states, in this order.
    EXPECT_EQ(statuses,
              (QList<WebSocketStatus>{WebSocketStatus::connecting, WebSocketStatus::connected}));
    EXPECT_EQ(connectNow(), WebSocketConnectResult::alreadyConnected);

    ASSERT_EQ(realtime().connectionCount(), 1);
    const auto lease = endpoints.lease.leaseOf(userId());
    ASSERT_TRUE(lease);
    // The reference stays in use across both tasks, which works because the second task opens no
    // new connection; the connection count below confirms it.
    auto& socket = realtime().latest();
    const auto token = testsupport::runCoro(notifier->getValidAccessToken());
    EXPECT_EQ(socket.header("Authorization"), "Bearer " + token->toUtf8());
    EXPECT_EQ(socket.header("X-Orvanta-Lease-Session"), lease->sessionId.toUtf8());
    EXPECT_EQ(socket.header("X-Orvanta-Fencing-Token"), QByteArray::number(lease->fencingToken));
    // The lease carries the UUID derived from the device id, not the raw text the dependency
    // returned.
    EXPECT_EQ(lease->deviceId, WebSocketService::stableDeviceUuid(QStringLiteral("device-1")));

    websocket->send(QByteArray(6400, 'a')); // before the started reply: dropped
    const auto started = startNow();
    EXPECT_EQ(started.value("taskId", ""), "task-1");
    EXPECT_TRUE(websocket->taskReady());
    websocket->send(QByteArray(6400, 'b'));
    websocket->send(QByteArray(100, 'c'));
    const auto stopped = testsupport::runCoro(websocket->stopTask());
    EXPECT_EQ(stopped, (RealtimeStopResult{QStringLiteral("acknowledged"), true}));
    websocket->send(QByteArray(6400, 'd')); // after the stop: dropped

    // The next task uses the same socket and lease.
    startNow();
    websocket->send(QByteArray(6400, 'e'));
    EXPECT_EQ(testsupport::runCoro(websocket->stopTask()).outcome, QStringLiteral("acknowledged"));

    // Five chunks were sent and three arrive: b, c and e. The short chunk c keeps its 100 bytes
    // and is not padded or merged. The zero count of audio outside a task shows that a and d were
    // held back by the client and not discarded by the fake.
    ASSERT_TRUE(testsupport::waitUntil([&] { return socket.audio.size() == 3; }));
    EXPECT_EQ(socket.audio[0], QByteArray(6400, 'b'));
    EXPECT_EQ(socket.audio[1], QByteArray(100, 'c'));
    EXPECT_EQ(socket.audio[2], QByteArray(6400, 'e'));
    EXPECT_EQ(socket.audioOutsideTask, 0);
    EXPECT_EQ(realtime().connectionCount(), 1);
    EXPECT_EQ(socket.tasksStarted, 2);
    const auto config = configOf(socket.commands.front());
    // The default of -1 tells a missing field from a real 0. A first task must send the count but
    // no previous session.
    EXPECT_EQ(config.value("reconnect_count", -1), 0);
    EXPECT_FALSE(config.contains("previous_session_id"));
    EXPECT_EQ(socket.commands[1], nlohmann::json::parse(R"({"action":"stop"})"));
    EXPECT_EQ(websocket->status(), WebSocketStatus::connected);
    EXPECT_TRUE(endpoints.lease.leaseOf(userId()));

    testsupport::runCoro(websocket->disconnectAndWait());
    EXPECT_FALSE(endpoints.lease.leaseOf(userId()));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !realtime().isOpen(0); }));
    EXPECT_EQ(websocket->status(), WebSocketStatus::disconnected);
}

TEST_F(WebSocketServiceTest, RecoversStartsAfterLostConnectionsWithinTheBudget) {
    QList<nlohmann::json> configs;
    QString previousTask;
    // Each round loses its connection while a task runs. Round 0 starts fresh with count 0; rounds
    // 1 to 3 name the task lost before them and send counts 1, 2 and 3. The loss in round 3 leaves
    // one more recovery pending for the start after the loop.
    for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(connectNow(), WebSocketConnectResult::connected) << round;
        const auto started = startNow();
        // Connections are numbered from zero and each round opens a new one, so the newest has the
        // index count minus one.
        const int index = realtime().connectionCount() - 1;
        configs.append(configOf(realtime().connection(index).commands.front()));
        if (round > 0) {
            EXPECT_EQ(configs.back().value("previous_session_id", ""), previousTask.toStdString());
        }
        EXPECT_EQ(configs.back().value("reconnect_count", -1), round) << round;
        previousTask = QString::fromStdString(started.value("taskId", ""));
        realtime().close(index); // the service ends the socket without a clean stop
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return websocket->status() == WebSocketStatus::disconnected; }));
        // A close by the service records a failure although the status is disconnected and not
        // error.
        EXPECT_EQ(lastFailure(), QStringLiteral("connection/CONNECTION_CLOSED"));
    }
    // The fourth recovery in a row is refused and resets the budget.
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    // The refused start leaves the connection usable: the next start runs on it without another
    // connect and carries no recovery data.
    EXPECT_EQ(startFailure(), QStringLiteral("connection/RECOVERY_BUDGET_EXHAUSTED"));
    startNow();
    const auto fresh = configOf(realtime().latest().commands.back());
    EXPECT_EQ(fresh.value("reconnect_count", -1), 0);
    EXPECT_FALSE(fresh.contains("previous_session_id"));
}

TEST_F(WebSocketServiceTest, RecoveryIsForgottenUnderAnotherUserAndAfterACleanStop) {
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    startNow();
    realtime().drop(0);
    // The client must have noticed the loss before the user changes; otherwise no recovery would
    // be pending and the test would prove nothing.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !websocket->hasChannel(); }));

    // The lost task belongs to the first user. Its id must not be sent in a session of another
    // account.
    signIn(QStringLiteral("bo@example.test"), QStringLiteral("bo-password"));
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    startNow();
    auto config = configOf(realtime().latest().commands.back());
    EXPECT_EQ(config.value("reconnect_count", -1), 0);
    EXPECT_FALSE(config.contains("previous_session_id"));

    // A task that ended by a confirmed stop was not lost, so the next start has nothing to
    // recover.
    testsupport::runCoro(websocket->stopTask());
    startNow();
    config = configOf(realtime().latest().commands.back());
    EXPECT_EQ(config.value("reconnect_count", -1), 0);
}

TEST_F(WebSocketServiceTest, StartRepliesThatDoNotConfirmReadinessFailTheStart) {
    ASSERT_EQ(connectNow(), WebSocketConnectResult::connected);
    const struct {
        const char* data;
        QString failure;
    } cases[] = {
        {R"({"state":"started","ready":true,"protocol_version":1})",
         QStringLiteral("backend/READY_CONTRACT_INVALID")},
        {R"({"state":"started","ready":"true","protocol_version":2})",
         QStringLiteral("backend/READY_CONTRACT_INVALID")},
        {R"({"state":"started","ready":true,"protocol_version":2,"taskId":7})",
         QStringLiteral("other: The started reply's taskId is not a text")},
        {R"({"state":"started","ready":true,"protocol_version":2})", QStringLiteral("<none>")},
    };
    for (const auto& c : cases) {
        // All cases share one connection, so this also shows that a failed start does not close
        // the socket or prevent the next one.
        realtime().startedData = nlohmann::json::parse(c.data);
        EXPECT_EQ(startFailure(), c.failure) << c.data;
        EXPECT_EQ(websocket->taskReady(), c.failure == QStringLiteral("<none>")) << c.data;
    }
    // An "error" answering the start fails it with the service's code.
    realtime().answerStart = false;
    // With the regular answer switched off, this error is the only reply to the start, and it is
    // sent from within the endpoint's own command signal.
    QObject::connect(&realtime(), &fakeservice::RealtimeEndpoint::commandReceived, &realtime(),
                     [this](int index, const nlohmann::json&) {
                         realtime().sendMessage(index, QStringLiteral("error"),
                                                {{"code", "INVALID_CORPUS"}, {"terminal", false}});
                     });
    EXPECT_EQ(startFailure(), QStringLiteral("backend/INVALID_CORPUS"));
    EXPECT_EQ(lastFailure(), QStringLiteral("<none>")); // not terminal
}

TEST_F(WebSocketServiceTest, DeviceIdentitiesAreVersionFourUuids) {
    // The fixed literal pins the derivation: another result for the same input would change the
    // identity under which a device takes its lease.
    EXPECT_EQ(WebSocketService::stableDeviceUuid(QStringLiteral("device-1")),
              QStringLiteral("03204de9-2e11-4c8c-9281-39be41906592"));
    // The third group must begin with the version digit 4 and the fourth with 8, 9, a or b, the
    // variant bits. The derived UUID above fits too, with 4c8c and 9281.
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    const QString first = WebSocketService::uuidV4();
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, WebSocketService::uuidV4());
}

TEST_F(WebSocketServiceTest, CellsShareOneServiceAndTheStatusCellStartsDisconnected) {
    // Kept for the factory below, which is handed the configured address but has to open the fake
    // one.
    const QUrl fakeEndpoint = dependencies().endpoint;
    QList<QUrl> opened;
    // The override stands before the first read of the service cell, so that the service is built
    // with this factory.
    container.overrideWith(webSocketChannelFactoryProvider,
                           [&](toolkit::state::Ref&) -> WebSocketChannelFactory {
                               return [&](const QUrl& url, const auto& headers) {
                                   opened.append(url);
                                   auto* socket = new QWebSocket();
                                   QNetworkRequest request(fakeEndpoint);
                                   for (const auto& [name, value] : headers) {
                                       // The headers are carried over by hand because the request
                                       // is a new one; without them the fake would see neither
                                       // token nor lease.
                                       request.setRawHeader(name, value);
                                   }
                                   socket->open(request);
                                   // The factory returns the raw socket and keeps no hold on it.
                                   return socket;
                               };
                           });
    auto shared = container.read(webSocketServiceProvider);
    EXPECT_EQ(shared, container.read(webSocketServiceProvider));
    ASSERT_EQ(testsupport::runCoro(shared->connect()), WebSocketConnectResult::connected);
    EXPECT_EQ(opened, QList<QUrl>{AppConfig::instance().realtimeUrl()});

    // The service is already connected, yet this first read gives disconnected: the cell begins
    // with a fixed value and follows later changes. The read also creates the cell, so it sees the
    // second connect.
    EXPECT_EQ(container.read(webSocketStatusNotifierProvider), WebSocketStatus::disconnected);
    shared->withdrawRealtimeConsent();
    // The result is connected and not alreadyConnected, which shows that withdrawing the consent
    // ended the first connection.
    ASSERT_EQ(testsupport::runCoro(shared->connect()), WebSocketConnectResult::connected);
    EXPECT_EQ(container.read(webSocketStatusNotifierProvider), WebSocketStatus::connected);
}
