// The generated caption rows of the local service, on a real socket: what the program makes of
// them, and that a stop ends them.
#include "tools/orvanta-local-service/LocalCaptionRows.h"
#include "app/core/CaptionReducer.h"
#include "app/core/realtime/RealtimeProtocol.h"
#include "tests/fake_service/EndpointSet.h"
#include "tests/support/CoroTest.h"
#include "tests/tools/local_service/RealtimeTestClient.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Runs the caption rows against a fake service with one account. A test drives them as a client
// would, by start and stop commands, and learns from finishedTasks which tasks have sent their
// last row.
class LocalCaptionRowsTest : public ::testing::Test {
protected:
    LocalCaptionRowsTest() {
        // With leases off a client needs only the bearer token to open the socket and start a
        // task.
        endpoints->lease.leasesEnabled = false;
        endpoints->auth.addAccount({QStringLiteral("u-1"), QStringLiteral("a@example.test"),
                                    QStringLiteral("pw"), QStringLiteral("A")});
        // The session is opened directly on the endpoint, so no test has to sign in over HTTP
        // first.
        token = endpoints->auth
                    .openSession(QStringLiteral("u-1"), QStringLiteral("s-1"),
                                 QStringLiteral("r-1"), QStringLiteral("rotation_v1"))
                    .toUtf8();
        QObject::connect(&rows, &localcaptions::LocalCaptionRows::allSent,
                         [this](int, int task) { finishedTasks.append(task); });
    }

    static nlohmann::json startCommand() {
        return {{"action", "start"},
                {"config", {{"audio_source", "system"}, {"protocol_version", 2}}}};
    }
    static bool isCaption(const nlohmann::json& message) {
        return message["type"] == "stt" || message["type"] == "translation";
    }

    static constexpr int kRows = 250; // more than one batch
    // The order of these members matters: endpoints is built on *service and rows on
    // endpoints->realtime, and destruction runs the other way round.
    std::unique_ptr<fakeservice::FakeService> service =
        std::make_unique<fakeservice::FakeService>();
    std::unique_ptr<fakeservice::EndpointSet> endpoints =
        std::make_unique<fakeservice::EndpointSet>(*service);
    localcaptions::LocalCaptionRows rows{endpoints->realtime, kRows};
    QList<int> finishedTasks;
    QByteArray token;
};

} // namespace

// Each row decodes to a settled source and its translation, and the reducer forms one display
// row of them, in order.
TEST_F(LocalCaptionRowsTest, EveryStartedTaskGetsItsRowsOfSettledSourcesAndTranslations) {
    RealtimeTestClient client;
    ASSERT_TRUE(client.open(service->origin(), token));
    client.send(startCommand());
    // Tasks are numbered from 1. The signal says that the service has sent the last row, not that
    // the client has received it, hence the second wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return finishedTasks == QList<int>{1}; }, 30s));
    // Counted once a turn: as a per-message match it would count the whole list for each message.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return client.messagesOfType("translation").size() == kRows; }, 30s));

    CaptionReducer reducer;
    for (const auto& message : client.messages()) {
        if (!isCaption(message)) {
            continue;
        }
        const auto segment = RealtimeProtocol::decode(
            QString::fromStdString(message["type"].get<std::string>()), message["data"]);
        ASSERT_TRUE(segment) << message.dump();
        EXPECT_EQ(segment->status(), CaptionStatus::completed) << message.dump();
        EXPECT_TRUE(reducer.apply(*segment)) << message.dump();
    }
    const CaptionRowList shown = reducer.rows();
    // 500 messages become 250 rows, because each translation joins the row of its source instead
    // of forming its own.
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kRows));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const CaptionRow& row = shown[i];
        ASSERT_TRUE(row.source());
        // Row numbers in the ids count from 1, so index 0 holds rows-1-1 and index 249 holds
        // rows-1-250.
        EXPECT_EQ(row.source()->id(), QStringLiteral("rows-1-%1").arg(i + 1));
        ASSERT_EQ(row.translations().size(), 1u);
        EXPECT_EQ(row.translations().front().language(), QStringLiteral("zh"));
        EXPECT_FALSE(row.source()->text().isEmpty());
    }
}

// A stop ends the task's rows; the next task gets all of its own, none of the stopped one's.
TEST_F(LocalCaptionRowsTest, AStopEndsTheRowsOfItsTask) {
    RealtimeTestClient client;
    ASSERT_TRUE(client.open(service->origin(), token));
    client.send(startCommand());
    // The stop has to meet a task that is already running, so the start must be confirmed first.
    ASSERT_TRUE(client.waitForStatus("started", 5s));
    client.send({{"action", "stop"}});
    ASSERT_TRUE(client.waitForStatus("stopped", 5s));
    client.send(startCommand());
    // Asks only for task 2, so the wait does not depend on whether task 1 was reported as
    // finished.
    ASSERT_TRUE(testsupport::waitUntil([&] { return finishedTasks.contains(2); }, 30s));
    ASSERT_TRUE(client.waitFor(
        [&](const nlohmann::json& m) {
            // The translation of the last row, rows-2-250-to, closes the second task; once it is
            // here, the list can be judged.
            return isCaption(m) &&
                   m["data"]["segment_id"] == "rows-2-" + std::to_string(kRows) + "-to";
        },
        30s));

    // Stays -1 until the stopped status is found, so captions of the first task that came before
    // it are not judged.
    qsizetype afterStop = -1;
    int secondTask = 0;
    for (qsizetype i = 0; i < client.messages().size(); ++i) {
        const auto& message = client.messages()[i];
        if (message["type"] == "status" && message["data"]["state"] == "stopped") {
            afterStop = i;
        } else if (isCaption(message) && afterStop >= 0) {
            const std::string id = message["data"]["segment_id"];
            EXPECT_TRUE(id.starts_with("rows-2-")) << id << " came after the stop";
            secondTask += id.starts_with("rows-2-") ? 1 : 0;
        }
    }
    // A source and a translation for each row: 2 * 250 = 500.
    EXPECT_EQ(secondTask, 2 * kRows);
}
