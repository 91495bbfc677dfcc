/*
 * Runs a live captioning session against the workspace rig's fake backend and host, ends it in
 * different ways, and checks what the session store, the history and the screen hold afterwards.
 * The parameterised test sends seven kinds of cut through one sequence: start, wait for a stored
 * caption, trigger, wait for the clean-up, compare. The remaining tests cover an expired sign-in,
 * messages without a session, epoch ordering and a refused history save. Work finishes
 * asynchronously, so the tests poll with waitUntil before they read state.
 */
#include "app/providers/AuthProviders.h"
#include "app/providers/CaptionSessionProviders.h"
#include "host/ScreenCaptureChannel.h"
#include "tests/app/workspace/WorkspaceRig.h"
#include "toolkit/channels/StandardMethodCodec.h"

namespace {

using namespace workspacetest;

// How a running session is cut short, and what the store and the screen then hold.
enum class Cut {
    lostConnection,
    backendError,
    captureStreamError,
    malformedCaption,
    leaseReplaced,
    consentWithdrawn,
    settingsClearedLocalData
};

// One row of the table: how the session is cut, the outcome its stored row must then carry, and
// the failure text as "stage/code". The name becomes the suffix of the generated test's name.
struct Ending {
    const char* name;
    Cut cut;
    const char* outcome;
    const char* shownFailure; // "<none>" when nothing is shown
};

class SessionFailureTest : public WorkspaceFixture, public ::testing::WithParamInterface<Ending> {
protected:
    void trigger() {
        // Connections are indexed from zero, so with one connection this is 0. A session must
        // already have opened one, otherwise the index would be -1.
        const int latest = realtime().connectionCount() - 1;
        switch (GetParam().cut) {
        case Cut::lostConnection:
            realtime().drop(latest);
            break;
        case Cut::backendError:
            realtime().sendMessage(
                latest, QStringLiteral("error"),
                {{"code", "UPSTREAM_FAILED"}, {"origin", "upstream"}, {"terminal", true}});
            break;
        case Cut::captureStreamError:
            // The audio stream reports an error, as the host's event sink sends one.
            host.pair.hostSide().send(
                host::ScreenCaptureChannel::kEventChannelName,
                toolkit::StandardMethodCodec::encodeErrorEnvelope(
                    QStringLiteral("CAPTURE_FAILED"), QStringLiteral("stream lost"), QCborValue()));
            break;
        case Cut::malformedCaption:
            // Built by hand instead of through caption(), with a floating-point revision. The
            // session is expected to end with SEGMENT_CONTRACT_INVALID, and the later count of one
            // segment shows that s2 was not stored beside s1.
            sendCaption({{"segment_id", "s2"}, {"text", "x"}, {"revision", 2.0}});
            break;
        case Cut::leaseReplaced:
            sendSecurityEvent("realtime_lease_replaced");
            break;
        case Cut::consentWithdrawn:
            sendSecurityEvent("processing_consent_withdrawn");
            break;
        case Cut::settingsClearedLocalData:
            // The reason is set before the revision is raised, so whatever reacts to the new
            // revision finds the reason already in place. The same text is expected as the stored
            // outcome.
            container.set(realtimeShutdownReasonProvider, QStringLiteral("local_data_cleared"));
            container.update(realtimeWithdrawalRevisionProvider,
                             [](int revision) { return revision + 1; });
            break;
        }
    }
};

TEST_P(SessionFailureTest, EndsThroughTheOneCleanUpAndStoresItsOutcome) {
    open();
    realtime().captionsPerTask = {{{"type", "stt"}, {"data", caption("s1", "kept words")}}};
    startSession();
    // The cut must come after s1 has reached the store. Triggered earlier, it could overtake the
    // caption, and the later check for one kept segment would depend on timing.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto rows = storedSessions();
        return rows.size() == 1 && rows[0].segments == 1;
    }));

    trigger();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // Being idle is not enough: the row must also be linked to the history, since the
            // checks below read the store once without waiting again. The empty check guards
            // rows[0] while polling.
            const auto rows = storedSessions();
            return !engine->busy() && !rows.empty() && rows[0].linkedToHistory;
        },
        8s))
        << failure() << " busy " << engine->busy() << " pending " << engine->sessionPending();
    const auto rows = storedSessions();
    EXPECT_EQ(rows[0].outcome, QString::fromLatin1(GetParam().outcome));
    EXPECT_EQ(rows[0].segments, 1);
    EXPECT_EQ(historyEntries(), 1);
    EXPECT_EQ(failure(), GetParam().shownFailure);
    EXPECT_FALSE(engine->realtimeActive());
    EXPECT_FALSE(recording());
    EXPECT_FALSE(engine->sessionPending());
    // The acknowledgement of the saved history may arrive after the engine has gone idle, so it is
    // waited for separately.
    ASSERT_TRUE(testsupport::waitUntil([&] { return acknowledged(); }));
}

// The four faults store "disconnected" and show a failure; the other three endings show none and
// store an outcome of their own. The lambda names the tests, giving for example
// Endings/SessionFailureTest.EndsThroughTheOneCleanUpAndStoresItsOutcome/LostConnection, so names
// must be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Endings, SessionFailureTest,
    ::testing::Values(
        Ending{"LostConnection", Cut::lostConnection, "disconnected", "connection/NETWORK_ERROR"},
        Ending{"BackendError", Cut::backendError, "disconnected", "backend/UPSTREAM_FAILED"},
        Ending{"CaptureStreamError", Cut::captureStreamError, "disconnected",
               "capture/CAPTURE_FAILED"},
        Ending{"MalformedCaption", Cut::malformedCaption, "disconnected",
               "backend/SEGMENT_CONTRACT_INVALID"},
        Ending{"LeaseReplaced", Cut::leaseReplaced, "acknowledged", "<none>"},
        Ending{"ConsentWithdrawn", Cut::consentWithdrawn, "consent_withdrawn", "<none>"},
        Ending{"SettingsClearedLocalData", Cut::settingsClearedLocalData, "local_data_cleared",
               "<none>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Kept apart from the parameterised fixture because GetParam() is valid only inside a TEST_P.
class SessionEventTest : public WorkspaceFixture {};

TEST_F(SessionEventTest, AnExpiredSignInStopsTheSessionAndSignsOut) {
    open();
    startSession();
    // As the root gate does: the workspace goes away once nobody is signed in.
    auto gate = container.listen(authStateNotifierProvider, [&](const auto&, const auto&) {
        if (!notifier->userId()) {
            engine->dispose();
        }
    });
    sendSecurityEvent("session_expired");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !notifier->userId().has_value(); }));
    // Signing out and saving are separate steps: the user id can be gone before the row is linked,
    // so both are awaited.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto rows = storedSessions();
        return !rows.empty() && rows[0].linkedToHistory;
    }));
    // No root has chosen a language here: the run's first one, English.
    EXPECT_EQ(prompts->notices,
              QStringList{QStringLiteral("Your login session expired. Translation was stopped.")});
    EXPECT_FALSE(recording());
    // The stop's own result is stored: acknowledged, or disconnected when the sign-out's
    // disposal dropped the connection first; never left open or taken as a crash.
    const auto rows = storedSessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].outcome == QStringLiteral("acknowledged") ||
                rows[0].outcome == QStringLiteral("disconnected"))
        << rows[0].outcome.toStdString();
    // No captions are set in this test, so the one segment comes from the rig's default.
    EXPECT_EQ(rows[0].segments, 1);
    EXPECT_FALSE(engine->sessionPending());
}

TEST_F(SessionEventTest, MessagesOutsideASessionChangeNothingButTheNotices) {
    open();
    // An error and captions before any start are dropped.
    engine->handleWebSocketMessage(QStringLiteral("error"), {{"code", "UPSTREAM_FAILED"}});
    engine->handleWebSocketMessage(QStringLiteral("stt"), caption("s1", "early"));
    // A warning gives a notice only when segment_skipped is true; this one must leave the list
    // empty.
    engine->handleWebSocketMessage(QStringLiteral("warning"), {{"segment_skipped", false}});
    EXPECT_EQ(failure(), "<none>");
    EXPECT_TRUE(prompts->notices.isEmpty());
    engine->handleWebSocketMessage(QStringLiteral("warning"), {{"segment_skipped", true}});
    EXPECT_EQ(prompts->notices, QStringList{QStringLiteral(
                                    "A segment was blocked by the content policy and skipped.")});
    EXPECT_TRUE(storedSessions().empty());
}

TEST_F(SessionEventTest, AHigherEpochInterruptsTheLastOneAndLatePartialsStayInterrupted) {
    open();
    // Clears the rig's default captions, which would otherwise add to the five segments counted
    // below.
    realtime().captionsPerTask.clear();
    startSession();
    // Traced in order: "a" is partial in epoch 0 and becomes incomplete when "c" raises the epoch
    // to 2. "d" arrives afterwards with epoch 1, already below 2, so it is stored as incomplete
    // too. "b" and "e" are completed and keep that status, even though "e" comes late from epoch
    // 0.
    const struct {
        const char* id;
        int epoch;
        const char* status;
    } arrivals[] = {{"a", 0, "partial"},
                    {"b", 0, "completed"},
                    {"c", 2, "partial"},
                    {"d", 1, "partial"},
                    {"e", 0, "completed"}};
    for (const auto& arrival : arrivals) {
        sendCaption(caption(arrival.id, arrival.id, 1, arrival.status, arrival.epoch));
    }
    // Each arrival has its own id, so the count reaches 5 only once the last one is stored.
    ASSERT_TRUE(testsupport::waitUntil([&] { return storedSessions()[0].segments == 5; }));
    // The later arrivals with epochs 1 and 0 must not lower the mark.
    EXPECT_EQ(engine->epochHighWater(), 2);
    const auto statuses = testsupport::runCoro(
        database->run<std::map<std::string, std::string>>([](SQLite::Database& db) {
            // The status is read from the stored JSON payload, so this checks what was persisted
            // and not the engine's memory. Keying by id makes the row order of the query
            // irrelevant.
            std::map<std::string, std::string> rows;
            SQLite::Statement q(db, "SELECT json_extract(payload, '$.id'), "
                                    "json_extract(payload, '$.status') FROM caption_segments");
            while (q.executeStep()) {
                rows[q.getColumn(0).getString()] = q.getColumn(1).getString();
            }
            return rows;
        }));
    const std::map<std::string, std::string> expected{{"a", "incomplete"},
                                                      {"b", "completed"},
                                                      {"c", "partial"},
                                                      {"d", "incomplete"},
                                                      {"e", "completed"}};
    EXPECT_EQ(statuses, expected);
}

TEST_F(SessionEventTest, AFailedHistorySaveIsShownRetriedBeforeTheNextStartAndBlocksQuit) {
    open();
    startSession();
    refuseHistory(true);
    press(); // stop
    EXPECT_EQ(failure(), "history/HISTORY_SAVE_FAILED");
    EXPECT_TRUE(engine->historySaveFailed());
    EXPECT_TRUE(engine->sessionPending());
    // Quitting is refused while the session's history is unsaved, and the refusal must leave the
    // engine idle so that a retry remains possible.
    EXPECT_FALSE(testsupport::runCoro(engine->prepareNormalQuit()));
    EXPECT_FALSE(engine->busy());
    EXPECT_TRUE(activities.back().historySavePending());

    // The next start tries the save first and, still failing, starts nothing.
    const int commands = int(realtime().latest().commands.size());
    // The command count was taken just before this press. An unchanged count, with the host still
    // at the first session's single start, proves that neither side began a second session.
    press();
    EXPECT_EQ(failure(), "history/HISTORY_SAVE_FAILED");
    EXPECT_EQ(int(realtime().latest().commands.size()), commands);
    EXPECT_EQ(hostCalls(QStringLiteral("start:")), 1);

    // The retry saves the same session with the end it recorded.
    refuseHistory(false);
    // Read before the retry so the two times can be compared: a late save must keep the moment the
    // session stopped, not the moment the save succeeded.
    const auto endedAt = engine->sessionEndedAt();
    testsupport::runCoro(engine->retrySaveHistory());
    EXPECT_EQ(failure(), "<none>");
    EXPECT_FALSE(engine->sessionPending());
    EXPECT_EQ(engine->sessionEndedAt(), endedAt);
    const auto rows = storedSessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("acknowledged"));
    EXPECT_TRUE(rows[0].linkedToHistory);
    EXPECT_TRUE(testsupport::runCoro(engine->prepareNormalQuit()));
}

// The save that failed is tried again by the next start, which goes ahead once it succeeds.
TEST_F(SessionEventTest, TheNextStartSavesTheWaitingSessionBeforeItStarts) {
    open();
    startSession();
    refuseHistory(true);
    press(); // stop
    ASSERT_EQ(failure(), "history/HISTORY_SAVE_FAILED");
    ASSERT_EQ(historyEntries(), 0);

    refuseHistory(false);
    // A press made before the capabilities are known again could be refused, which would hide the
    // behaviour under test.
    ASSERT_TRUE(testsupport::waitUntil([&] { return capabilitiesKnown(); }));
    startSession();
    EXPECT_FALSE(engine->historySaveFailed());
    const auto rows = storedSessions();
    // The waiting session and the new one are separate rows. The first is finished and linked, the
    // second still active, which is why the history holds one entry and not two.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("acknowledged"));
    EXPECT_TRUE(rows[0].linkedToHistory);
    EXPECT_EQ(rows[1].outcome, QStringLiteral("active"));
    EXPECT_EQ(historyEntries(), 1);
}

} // namespace
