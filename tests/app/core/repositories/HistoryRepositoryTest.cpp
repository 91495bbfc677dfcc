/*
 * Runs the history and summary repositories against a real SQLite file, with a fresh database for
 * each test. Both repositories and the raw SQL counts share one AppDatabase, so rows written
 * through one path can be read back through another. A test adds plain entries or takes a caption
 * session from start to finish, calls a repository, then compares the returned rows or the table
 * counts. Each coroutine goes through runCoro, which hands back its result before the next
 * statement, so the order of statements is the order of the writes.
 */
#include "app/core/repositories/HistoryRepository.h"
#include "app/core/repositories/CaptionRepository.h"
#include "app/core/repositories/SummaryRepository.h"
#include "app/core/repositories/SummaryRepositoryException.h"

#include "tests/support/CoroTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::runCoro;

class HistoryRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GoogleTest builds a new fixture for each test, so this path lies in a new temporary
        // directory and no rows carry over from one test to the next.
        m_db = std::make_shared<AppDatabase>(m_dir.filePath(QStringLiteral("db.sqlite")));
        m_history = std::make_unique<HistoryRepository>(m_db);
        m_summaries = std::make_unique<SummaryRepository>(m_db);
    }
    // Adds an entry with no caption session behind it. The start is in milliseconds, and the one
    // text fills both text arguments because these tests look only at ids, flags and summaries.
    HistoryEntry add(const QString& user, qint64 start, const QString& text = QStringLiteral("t")) {
        return runCoro(m_db->addHistoryEntry(HistoryEntriesCompanion::insert(
            start, QStringLiteral("en"), QStringLiteral("zh"), text, text, user)));
    }
    // A finished caption session linked to a new entry of `user`.
    HistoryEntry saved(const QString& user, const QString& key) {
        // The three calls follow the life of a session: begin creates it under its key, checkpoint
        // stores its segment, and finish returns the history entry. The dereference at the end
        // relies on finish yielding an entry.
        CaptionRepository captions(m_db);
        runCoro(captions.begin(key, user, 10, QStringLiteral("en"), QStringLiteral("zh")));
        // Each session gets exactly one segment, so in the deletion test the number of segments
        // left equals the number of sessions left.
        runCoro(captions.checkpoint(
            user, key,
            {CaptionSegment(QStringLiteral("s"), CaptionKind::source, 0, QStringLiteral("system"),
                            1, QStringLiteral("words"), CaptionStatus::completed, {}, {}, {}, {},
                            {}, {}, {})},
            {}));
        return *runCoro(captions.finish(user, key, 20, QStringLiteral("acknowledged")));
    }
    // Asks the database directly, past the repositories and their user filter, so rows of other
    // users and orphaned rows are counted too. The query must yield a single integer; the lambda
    // holds its own copy of the text.
    int count(const std::string& query) {
        return runCoro(m_db->run<int>(
            [query](SQLite::Database& db) { return db.execAndGet(query).getInt(); }));
    }
    // Keeps the order of the entries, so comparing the result with a list checks both which rows
    // came back and how they were sorted.
    static std::vector<qint64> ids(const std::vector<HistoryEntry>& entries) {
        std::vector<qint64> out;
        for (const auto& e : entries) {
            out.push_back(e.id);
        }
        return out;
    }

    // Declared first and therefore destroyed last: the repositories and the fixture's hold on the
    // database go before the directory is removed.
    QTemporaryDir m_dir;
    std::shared_ptr<AppDatabase> m_db;
    std::unique_ptr<HistoryRepository> m_history;
    std::unique_ptr<SummaryRepository> m_summaries;
};

TEST_F(HistoryRepositoryTest, ListsArePerUserNewestFirst) {
    auto nine = add(QStringLiteral("u"), 9 * 3600000);
    auto ten = add(QStringLiteral("u"), 10 * 3600000);
    // This entry is the newest of the three, so it would head the list below if rows were not
    // filtered by user.
    add(QStringLiteral("v"), 11 * 3600000);
    EXPECT_EQ(ids(runCoro(m_history->fetchAllEntries(QStringLiteral("u")))),
              (std::vector<qint64>{ten.id, nine.id}));
    // The toggle returns the entry as it stands after the change; the second call further down
    // turns the flag off again.
    auto starred = runCoro(m_history->toggleFavoriteStatus(QStringLiteral("u"), nine.id));
    EXPECT_TRUE(starred.isFavorite);
    EXPECT_EQ(ids(runCoro(m_history->fetchFavoriteEntries(QStringLiteral("u")))),
              std::vector<qint64>{nine.id});
    EXPECT_FALSE(runCoro(m_history->toggleFavoriteStatus(QStringLiteral("u"), nine.id)).isFavorite);
    // An entry owned by someone else is reported just like one that does not exist, and the
    // message names both the id and the asking user.
    try {
        runCoro(m_history->toggleFavoriteStatus(QStringLiteral("v"), nine.id));
        FAIL() << "toggled another user's entry";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "History entry with id " + std::to_string(nine.id) + " for user v not found.");
    }

    // Both ends of a range are included; microseconds round down.
    using namespace std::chrono;
    // Builds an instant from milliseconds plus a few microseconds: at(36000000, 999) is
    // 36000000999 microseconds, which rounds down to 36000000 ms, the very start of the ten
    // o'clock entry.
    auto at = [](qint64 ms, qint64 extraMicros = 0) {
        return Iso8601::fromMicroseconds(ms * 1000 + extraMicros);
    };
    EXPECT_EQ(ids(runCoro(m_history->fetchEntriesByDateRange(QStringLiteral("u"), at(0),
                                                             at(10 * 3600000, 999)))),
              (std::vector<qint64>{ten.id, nine.id}));
    // One millisecond less gives 35999999999 microseconds. Rounded down that is 35999999 ms, so
    // the entry at 36000000 stays out; rounding to the nearest millisecond would wrongly let it
    // in.
    EXPECT_EQ(ids(runCoro(m_history->fetchEntriesByDateRange(QStringLiteral("u"), at(0),
                                                             at(10 * 3600000 - 1, 999)))),
              std::vector<qint64>{nine.id});
}

TEST_F(HistoryRepositoryTest, DeletionTakesTheLinkedCaptionsOnly) {
    auto mine = saved(QStringLiteral("u"), QStringLiteral("u-1"));
    auto kept = saved(QStringLiteral("u"), QStringLiteral("u-2"));
    auto theirs = saved(QStringLiteral("v"), QStringLiteral("v-1"));
    // The list mixes an entry of u with one of v. The foreign id is passed over without stopping
    // the deletion of the other, so two of the three entries remain.
    runCoro(m_history->deleteMultipleEntries(QStringLiteral("u"), {mine.id, theirs.id}));
    EXPECT_EQ(count("SELECT count(*) FROM history_entries"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM caption_sessions WHERE session_key = 'u-1'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM caption_segments WHERE session_key = 'u-1'"), 0);
    // The segments of u-2 and v-1 are still there, so the deletion followed the link of the
    // removed entry and not the user.
    EXPECT_EQ(count("SELECT count(*) FROM caption_segments"), 2);
    runCoro(m_history->deleteEntry(QStringLiteral("u"), kept.id));
    // An empty list deletes nothing. Only the session v-1 is left afterwards: three saved, one
    // removed by the list, one by deleteEntry.
    runCoro(m_history->deleteMultipleEntries(QStringLiteral("u"), {}));
    EXPECT_EQ(count("SELECT count(*) FROM caption_sessions"), 1);

    // An entry without captions, owned by a third user, so the clearing below has to cope with
    // both kinds of entry and with several users.
    add(QStringLiteral("w"), 1);
    // The result counts history entries only, here those of v and w, and leaves out the session
    // and segment removed along with them.
    EXPECT_EQ(runCoro(m_db->clearAllHistoryEntries()), 2);
    // Counts cannot be negative, so a sum of zero proves that all three tables are empty.
    EXPECT_EQ(count("SELECT (SELECT count(*) FROM history_entries) + (SELECT count(*) FROM "
                    "caption_sessions) + (SELECT count(*) FROM caption_segments)"),
              0);
}

TEST_F(HistoryRepositoryTest, SummariesKeepTheirTimesAndFlag) {
    auto entry = add(QStringLiteral("u"), 1);
    // Taken before the save as a lower bound. The comparison allows equality because both readings
    // may fall in the same millisecond.
    const qint64 before = AppDatabase::nowMilliseconds();
    auto basic = runCoro(m_summaries->saveSummary(entry.id, QStringLiteral("B"), SummaryType::basic,
                                                  QStringLiteral("u"), QStringLiteral("zh")));
    ASSERT_TRUE(basic.has_value());
    EXPECT_EQ(basic->aiSummaryBasic, QStringLiteral("B"));
    EXPECT_TRUE(basic->hasSummary);
    EXPECT_GE(*basic->summaryCreatedAt, before);
    // The first save gives both times the same value; later saves must leave the creation time
    // alone.
    EXPECT_EQ(basic->summaryCreatedAt, basic->summaryUpdatedAt);
    EXPECT_EQ(basic->summaryLanguage, QStringLiteral("zh"));

    // Each summary type has its own column, so storing keywords keeps the basic text. No language
    // is passed here, and the stored "zh" is cleared by that rather than kept.
    auto keywords = runCoro(m_summaries->updateSummary(entry.id, QStringLiteral("K"),
                                                       SummaryType::keywords, QStringLiteral("u")));
    EXPECT_EQ(keywords->aiSummaryBasic, QStringLiteral("B"));
    EXPECT_EQ(keywords->aiSummaryKeywords, QStringLiteral("K"));
    EXPECT_EQ(keywords->summaryCreatedAt, basic->summaryCreatedAt);
    EXPECT_FALSE(keywords->summaryLanguage.has_value());
    EXPECT_EQ(runCoro(m_summaries->getHistoryEntriesWithSummary(QStringLiteral("u"))).size(), 1u);

    // "Basic" selects the same column; anything else is refused, wrapped.
    EXPECT_TRUE(runCoro(m_db->saveSummary(QStringLiteral("u"), entry.id, QStringLiteral("Basic"),
                                          QStringLiteral("B2"), std::nullopt)));
    try {
        runCoro(m_db->saveSummary(QStringLiteral("u"), entry.id, QStringLiteral("short"),
                                  QStringLiteral("x"), std::nullopt));
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid summary type: short");
    }
    // An unknown type makes the delete return false, whereas the save above throws for it.
    EXPECT_FALSE(runCoro(m_db->deleteSummary(QStringLiteral("u"), entry.id, QStringLiteral("x"))));
    // Saving to an entry the user does not own yields an empty optional, not an exception.
    EXPECT_FALSE(runCoro(m_summaries->saveSummary(entry.id, QStringLiteral("S"), SummaryType::basic,
                                                  QStringLiteral("other"))));

    // The keywords are still present after this, so the entry keeps its flag and is still listed.
    // Only removing the last summary clears the flag.
    EXPECT_TRUE(
        runCoro(m_summaries->deleteSummary(entry.id, SummaryType::basic, QStringLiteral("u"))));
    EXPECT_EQ(runCoro(m_summaries->getHistoryEntriesWithSummary(QStringLiteral("u"))).size(), 1u);
    EXPECT_TRUE(
        runCoro(m_summaries->deleteSummary(entry.id, SummaryType::keywords, QStringLiteral("u"))));
    auto all = runCoro(m_history->fetchAllEntries(QStringLiteral("u")));
    EXPECT_FALSE(all[0].hasSummary);
    // The creation time outlives the summaries, so a set time does not mean that a summary exists;
    // hasSummary tells that.
    EXPECT_TRUE(all[0].summaryCreatedAt.has_value());
    EXPECT_FALSE(
        runCoro(m_summaries->deleteSummary(entry.id, SummaryType::basic, QStringLiteral("v"))));
}

TEST_F(HistoryRepositoryTest, SummaryErrorsCarryTheirPrefixes) {
    // With the database closed the calls below fail before any row matters, so entry 1 need not
    // exist.
    m_db->close();
    try {
        runCoro(m_summaries->updateSummary(1, QStringLiteral("x"), SummaryType::basic,
                                           QStringLiteral("u")));
        FAIL();
    } catch (const SummaryRepositoryException& error) {
        // The update goes through the save, and each wraps the failure in turn: the outer prefix
        // comes first, then the inner one, then the database's own message.
        EXPECT_EQ(
            error.toString(),
            QStringLiteral("SummaryRepositoryException: 更新总结失败: "
                           "SummaryRepositoryException: 保存总结失败: The database is closed."));
    }
    EXPECT_THROW(runCoro(m_summaries->deleteSummary(1, SummaryType::basic, QStringLiteral("u"))),
                 SummaryRepositoryException);
    EXPECT_THROW(runCoro(m_summaries->getHistoryEntriesWithSummary(QStringLiteral("u"))),
                 SummaryRepositoryException);
}

} // namespace
