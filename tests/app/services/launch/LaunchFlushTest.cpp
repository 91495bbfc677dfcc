/*
 * Checks which pending launch events a flush uploads, drops or keeps. Each test records events
 * through the journal, scripts the fake service's answer, runs flush() and compares state.json
 * with what the service accepted. An answer about one event removes that event and lets the next
 * go, while a failure that would hit every event keeps them all and ends the flush. The later
 * tests change consent or start a second flush while an upload is running.
 */
#include "tests/app/services/launch/LaunchFixture.h"

#include <utility>

namespace {

using fakeservice::RecordedRequest;
using fakeservice::Reply;
using testsupport::runCoro;

const QString kLaunchPath = QStringLiteral("/app/launch-events");

class LaunchFlushTest : public LaunchFixture {
protected:
    // Consent, then `count` events: a baseline and upgrades, observed at the current time.
    void recordEvents(int count) {
        // The first release is seen before consent and still yields one pending event, so a count
        // of 1 skips the loop. With a count of 3, builds 2 and 3 add one event each.
        journal()->observeReady(linuxRelease("1.0.0", 1));
        journal()->setConsent(true);
        for (qint64 build = 2; build <= count; ++build) {
            journal()->observeReady(linuxRelease("1.0.0", build));
        }
        ASSERT_EQ(pending().size(), std::size_t(count));
    }

    // The index has to be below the pending count, so tests check the size first.
    std::string pendingEventId(std::size_t index) const {
        return pending()[index]["event_id"].get<std::string>();
    }
};

TEST_F(LaunchFlushTest, UploadsEachEventInOrderWithoutTheStoredGeneration) {
    signIn();
    recordEvents(2);
    runCoro(journal()->flush());
    EXPECT_EQ(pending(), nlohmann::json::array());
    ASSERT_EQ(endpoints.launchEvents.accepted.size(), 2);
    const auto request = service.requestsTo("POST", kLaunchPath).front();
    EXPECT_EQ(request.header("Content-Type"), QByteArrayLiteral("application/json"));
    EXPECT_TRUE(request.header("Authorization").startsWith("Bearer "));
    // The ordered variant keeps the keys as they were sent; plain nlohmann::json would sort them
    // and hide a change of order.
    const nlohmann::ordered_json body = nlohmann::ordered_json::parse(request.body.toStdString());
    std::vector<std::string> keys;
    for (const auto& item : body.items()) {
        keys.push_back(item.key());
    }
    // The whole list is compared, so an extra key, such as a field meant only for the stored
    // state, fails the test as well.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "contract_version", "fact_id", "event_id", "platform", "channel", "event",
                        "baseline_status", "source", "source_version", "source_build_number",
                        "target_version", "target_build_number", "observed_at", "consent",
                        "consent_policy_version", "consent_granted_at"}));
    EXPECT_EQ(body["event"], "launch_baseline_observed");
    EXPECT_EQ(endpoints.launchEvents.accepted[1]["event"], "upgrade_first_successful_launch");
}

TEST_F(LaunchFlushTest, AgeLimitKeepsExactlySevenDaysAndDropsOneMicrosecondMore) {
    signIn();
    recordEvents(1);
    // The event's age is now exactly kMaxAge, which still counts as young enough to send.
    now += std::chrono::microseconds(DirectLaunchJournal::kMaxAge);
    runCoro(journal()->flush());
    EXPECT_EQ(endpoints.launchEvents.accepted.size(), 1);

    // Back to the fixture's start time, so that the second event's age is again measured from a
    // known moment.
    now = *Iso8601::parse(QStringLiteral("2026-12-17T08:00:00Z"));
    journal()->observeReady(linuxRelease("1.0.0", 5));
    ASSERT_EQ(pending().size(), 1u);
    // One microsecond past the limit the event leaves the pending list without an upload, so the
    // accepted count stays at 1.
    now += DirectLaunchJournal::kMaxAge + std::chrono::microseconds(1);
    runCoro(journal()->flush());
    EXPECT_EQ(pending(), nlohmann::json::array());
    EXPECT_EQ(endpoints.launchEvents.accepted.size(), 1);
}

TEST_F(LaunchFlushTest, AnEventDatedAheadOfTheClockDoesNotHoldUpTheOthers) {
    signIn();
    // Made while the clock ran a day ahead, then the clock was put right.
    now += std::chrono::hours(24);
    recordEvents(1);
    now -= std::chrono::hours(24);
    journal()->observeReady(linuxRelease("1.0.0", 2));
    ASSERT_EQ(pending().size(), 2u);
    // Pending holds build 1 dated 2026-12-18T08:00Z and build 2 dated 2026-12-17T08:00Z, with the
    // clock at the latter. The flush removes both but uploads only build 2.
    runCoro(journal()->flush());
    EXPECT_EQ(pending(), nlohmann::json::array());
    ASSERT_EQ(endpoints.launchEvents.accepted.size(), 1);
    EXPECT_EQ(endpoints.launchEvents.accepted[0]["target_build_number"], 2);
}

TEST_F(LaunchFlushTest, APermanentRefusalDropsThatEventAndTheNextOneStillGoes) {
    signIn();
    recordEvents(1);
    // Sends the baseline first, so that each round below starts with an empty list.
    runCoro(journal()->flush());
    qint64 build = 2;
    // Answers about the event itself: sending it again can never succeed.
    for (const int status : {400, 409, 413, 422}) {
        // Each status gets two fresh builds: 2 and 3 for 400, 4 and 5 for 409, and so on up to 8
        // and 9 for 422.
        journal()->observeReady(linuxRelease("1.0.0", build++));
        journal()->observeReady(linuxRelease("1.0.0", build++));
        ASSERT_EQ(pending().size(), 2u) << status;
        const std::string second = pendingEventId(1);
        // The accepted list grows over the rounds, so each round is measured against its own
        // start.
        const qsizetype acceptedBefore = endpoints.launchEvents.accepted.size();
        // Only one reply is queued: the first event meets the refusal and the second gets the
        // endpoint's normal answer.
        service.enqueueReply("POST", kLaunchPath,
                             Reply::error(status, QStringLiteral("INVALID_LAUNCH_EVENT")));
        runCoro(journal()->flush());
        EXPECT_EQ(pending(), nlohmann::json::array()) << status;
        ASSERT_EQ(endpoints.launchEvents.accepted.size(), acceptedBefore + 1) << status;
        EXPECT_EQ(endpoints.launchEvents.accepted.back()["event_id"], second) << status;
    }
}

TEST_F(LaunchFlushTest, AnEventWithoutItsIdIsDroppedAndTheNextOneStillGoes) {
    signIn();
    recordEvents(2);
    const std::string second = pendingEventId(1);
    // Left by another build of the application: an event the service can never accept.
    nlohmann::json state = stored();
    state["pending"][0].erase("event_id");
    QFile file(folder.filePath(QStringLiteral("state.json")));
    // The new text is shorter than the old, so without truncation the end of the old JSON would
    // remain behind it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(state.dump()));
    file.close();

    runCoro(journal()->flush());
    EXPECT_EQ(pending(), nlohmann::json::array());
    ASSERT_EQ(endpoints.launchEvents.accepted.size(), 1);
    EXPECT_EQ(endpoints.launchEvents.accepted[0]["event_id"], second);
}

TEST_F(LaunchFlushTest, TransientFailuresAndUnechoedIdsKeepTheEventAndStopTheFlush) {
    signIn();
    recordEvents(2);
    const std::string first = pendingEventId(0);
    struct Case {
        const char* name;
        Reply reply;
    };
    // A 202 alone is not enough. The reply with another event id carries the right fact_id, so
    // only the wrong event_id can be what keeps the event.
    const std::vector<Case> cases = {
        {"server error", Reply::json(500, nlohmann::json::object())},
        {"too many requests", Reply::json(429, nlohmann::json::object())},
        // Answers about the account or the service, which would refuse every event alike.
        {"forbidden", Reply::error(403, QStringLiteral("FORBIDDEN"))},
        {"not found", Reply::error(404, QStringLiteral("NOT_FOUND"))},
        {"another event id", Reply::json(202, {{"accepted", true},
                                               {"event_id", "00000000-0000-4000-8000-000000000000"},
                                               {"fact_id", pending()[0]["fact_id"]}})},
        {"not accepted", Reply::json(202, {{"accepted", false}})},
    };
    for (const Case& c : cases) {
        // Clears the earlier rounds, so that the count below covers this flush alone.
        service.clearRequests();
        service.enqueueReply("POST", kLaunchPath, c.reply);
        runCoro(journal()->flush());
        // One upload with two events waiting shows that the second was not tried after the first
        // failed.
        EXPECT_EQ(launchUploads(), 1) << c.name;
        ASSERT_EQ(pending().size(), 2u) << c.name;
        EXPECT_EQ(pendingEventId(0), first) << c.name;
    }
}

TEST_F(LaunchFlushTest, AnUploadThatNeverAnswersEndsAtItsBound) {
    uploadTimeout = 300ms;
    signIn();
    recordEvents(1);
    service.enqueueReply("POST", kLaunchPath, Reply::hanging());
    // The upload's own limit is 300 ms; the 5 s is only how long the test is willing to wait.
    runCoro(journal()->flush(), 5s);
    EXPECT_EQ(pending().size(), 1u);
    runCoro(journal()->flush(), 5s); // a new client for the next try
    EXPECT_EQ(pending(), nlohmann::json::array());
}

TEST_F(LaunchFlushTest, WithdrawalDuringAnUploadStopsTheFlushAndEmptiesPending) {
    signIn();
    recordEvents(3);
    auto running = journal();
    // The handler withdraws consent while the first upload is still waiting for its answer, then
    // accepts that event.
    service.setHandler("POST", kLaunchPath, [&](const RecordedRequest& request) {
        running->setConsent(false);
        const nlohmann::json body = request.json();
        return Reply::json(
            202,
            {{"accepted", true}, {"event_id", body["event_id"]}, {"fact_id", body["fact_id"]}});
    });
    runCoro(running->flush());
    // Two more events were waiting, and the accepted first one does not lead on to them.
    EXPECT_EQ(launchUploads(), 1);
    EXPECT_EQ(pending(), nlohmann::json::array());
}

TEST_F(LaunchFlushTest, WithdrawalEndsTheUploadInFlightInsteadOfWaitingForItsBound) {
    // Has to be well above the 5 s wait below; otherwise the timeout could end the flush and the
    // test would prove nothing about withdrawal.
    uploadTimeout = 60s;
    signIn();
    recordEvents(1);
    service.enqueueReply("POST", kLaunchPath, Reply::hanging());
    auto running = journal();
    QCoro::Task<void> flushing = running->flush();
    // Consent may be withdrawn only once the request has reached the service, or no upload would
    // be in flight to cancel.
    ASSERT_TRUE(testsupport::waitUntil([&] { return launchUploads() == 1; }));
    running->setConsent(false);
    // The flush ends with the cancelled request, long before the upload's own bound.
    runCoro(std::move(flushing), 5s);
    EXPECT_EQ(pending(), nlohmann::json::array());
}

TEST_F(LaunchFlushTest, AnotherCopyRenewingConsentBeforeTheRepeatKeepsTheOldEventBack) {
    signIn();
    recordEvents(2);
    // The first transmission is refused as unauthorised; meanwhile another running copy
    // withdraws and grants consent again, so consent is on but no longer the one the event
    // was recorded under.
    toolkit::state::ProviderContainer otherCopy;
    // The second container shares the folder, so its consent changes land in the same state.json.
    configure(otherCopy);
    bool renewed = false;
    service.setHandler("POST", kLaunchPath, [&](const RecordedRequest&) {
        // exchange() returns the old value, so consent is renewed during the first request only.
        if (!std::exchange(renewed, true)) {
            auto other = otherCopy.read(directLaunchJournalProvider);
            other->setConsent(false);
            other->setConsent(true);
        }
        return Reply::error(401, QStringLiteral("UNAUTHORIZED"));
    });
    runCoro(journal()->flush());
    EXPECT_TRUE(renewed);
    // Every request is answered with 401, so a repeat of the old event would show as a second
    // upload.
    EXPECT_EQ(launchUploads(), 1);
    EXPECT_TRUE(journal()->isEnabled());
    // Consent has changed three times: granted in recordEvents, then withdrawn and granted again
    // by the other copy.
    EXPECT_EQ(stored()["consent_generation"], 3);
}

TEST_F(LaunchFlushTest, NothingIsSentWithoutASessionAndOnlyOneFlushRunsAtATime) {
    recordEvents(1);
    runCoro(journal()->flush());
    EXPECT_EQ(launchUploads(), 0);
    EXPECT_EQ(pending().size(), 1u);

    signIn();
    service.setHandler("POST", kLaunchPath, [](const RecordedRequest& request) {
        const nlohmann::json body = request.json();
        Reply reply = Reply::json(
            202,
            {{"accepted", true}, {"event_id", body["event_id"]}, {"fact_id", body["fact_id"]}});
        // Keeps the first flush busy for longer than the 100 ms allowed to the second, so a second
        // flush that waited for the first would fail the test.
        reply.delay = 200ms;
        return reply;
    });
    auto first = toolkit::SharedFuture<void>::fromTask(journal()->flush());
    runCoro(journal()->flush(), 100ms); // returns at once
    testsupport::runFuture(first);
    EXPECT_EQ(launchUploads(), 1);
    EXPECT_EQ(pending(), nlohmann::json::array());
}

} // namespace
