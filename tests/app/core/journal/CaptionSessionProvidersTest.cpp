/*
 * Checks the caption session providers against a real SQLite journal: closing sessions left
 * active, reading a finished session back by its history entry, and the realtime clock and
 * shutdown reason. The provider container is given the store's own database, so rows written
 * through the repository are the rows the providers read. Coroutines and futures are run to their
 * end before the next check, so assertions see the stored result.
 */
#include "app/providers/CaptionSessionProviders.h"
#include "tests/app/core/journal/JournalStore.h"
#include "toolkit/state/ProviderContainer.h"

using namespace journaltest;
using testsupport::runCoro;

namespace {

class CaptionSessionProvidersTest : public ::testing::Test {
protected:
    CaptionSessionProvidersTest() { cells.overrideWith(appDatabaseProvider, store.database); }

    void openSession(const QString& key, const QString& user = kUser) {
        runCoro(store.repository->begin(key, user, 1'700'000'000'000, QStringLiteral("en"),
                                        QStringLiteral("zh")));
    }

    // Declared before the container, so it is built first and destroyed last: the container is
    // gone before the temporary folder is removed.
    JournalStore store;
    toolkit::state::ProviderContainer cells;
};

} // namespace

TEST_F(CaptionSessionProvidersTest, RecoveryRunsOncePerUserAndAgainOnlyAfterAFailure) {
    openSession(QStringLiteral("s1"));
    // The store refuses to close sessions: the first recovery fails.
    store.exec("CREATE TRIGGER refuse_close BEFORE UPDATE ON caption_sessions BEGIN "
               "SELECT RAISE(ABORT, 'disk busy'); END;");
    // The trigger aborts the UPDATE that would close s1, so the error reaches the caller and the
    // row keeps its outcome.
    EXPECT_THROW(runCoro(recoverCaptionSessions(cells, kUser)), std::exception);
    EXPECT_EQ(std::get<0>(store.session(QStringLiteral("s1"))), QStringLiteral("active"));

    // The next start tries again and succeeds.
    store.allow("refuse_close");
    // A failed attempt must not be kept as the result, or this call would return without touching
    // s1.
    runCoro(recoverCaptionSessions(cells, kUser));
    EXPECT_EQ(std::get<0>(store.session(QStringLiteral("s1"))), QStringLiteral("interrupted"));

    // A success is kept: a session opened later in this run is not closed by another read.
    openSession(QStringLiteral("s2"));
    runCoro(recoverCaptionSessions(cells, kUser));
    EXPECT_EQ(std::get<0>(store.session(QStringLiteral("s2"))), QStringLiteral("active"));

    // Another user has a recovery of their own.
    openSession(QStringLiteral("s3"), QStringLiteral("user-2"));
    runCoro(recoverCaptionSessions(cells, QStringLiteral("user-2")));
    EXPECT_EQ(std::get<0>(store.session(QStringLiteral("s3"))), QStringLiteral("interrupted"));
    // s2 still belongs to a running session of the first user; recovery for user-2 must leave it
    // alone.
    EXPECT_EQ(std::get<0>(store.session(QStringLiteral("s2"))), QStringLiteral("active"));
}

TEST_F(CaptionSessionProvidersTest, HistorySnapshotHoldsTheLinkedSessionOrNothing) {
    openSession(kSessionKey);
    // The key in the second argument comes from a segment with the same id but no text and another
    // status, so it relies on the key not depending on those.
    runCoro(store.repository->checkpoint(
        kUser, kSessionKey,
        {captionSegment(QStringLiteral("A"), QStringLiteral("hello"), 1, CaptionStatus::completed)},
        {{captionSegment(QStringLiteral("A"), {}).key(), 0}}));
    // The id of the returned entry, not the session key, is what the history provider is asked for
    // below.
    const auto entry = runCoro(store.repository->finish(kUser, kSessionKey, 1'700'000'010'000,
                                                        QStringLiteral("acknowledged")));
    ASSERT_TRUE(entry.has_value());

    auto snapshot =
        testsupport::runFuture(cells.future(captionHistoryProvider({entry->id, kUser})));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->session.sessionKey, kSessionKey);
    ASSERT_EQ(snapshot->reducer->segmentCount(), 1u);
    EXPECT_EQ(snapshot->reducer->segments().front().text(), QStringLiteral("hello"));

    // An entry without a stored session, and another user's view of this one.
    EXPECT_EQ(
        testsupport::runFuture(cells.future(captionHistoryProvider({entry->id + 100, kUser}))),
        std::nullopt);
    EXPECT_EQ(testsupport::runFuture(
                  cells.future(captionHistoryProvider({entry->id, QStringLiteral("user-2")}))),
              std::nullopt);
}

TEST_F(CaptionSessionProvidersTest, TheRealtimeClockIsWholeMillisecondsOfTheWallClock) {
    // Both readings are cut to milliseconds like the clock, so equality is allowed at either end;
    // a clock in seconds or microseconds would fall outside the pair.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const qint64 now = cells.read(realtimeClockProvider)();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(cells.read(realtimeShutdownReasonProvider), QStringLiteral("consent_withdrawn"));
}
