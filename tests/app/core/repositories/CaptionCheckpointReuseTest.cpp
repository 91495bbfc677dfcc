// Checkpoints run on statements the connection keeps between them: each must still write
// the rows of its own session, whatever ran on those statements before it.
#include "app/core/repositories/CaptionRepository.h"

#include "tests/support/CoroTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <tuple>

namespace {

using testsupport::runCoro;

// Both sessions have one owner and live in one database, so a session key left bound on a kept
// statement would show up as a row under the other session.
const QString kOwner = QStringLiteral("user-1");
const QString kFirst = QStringLiteral("user-1-1");
const QString kSecond = QStringLiteral("user-1-2");

// Only id and text vary. The same id therefore gives the same segment key in every session, and
// writing it again changes the text at an unchanged revision of 1.
CaptionSegment spoken(const QString& id, const QString& text) {
    return CaptionSegment(id, CaptionKind::source, 0, QStringLiteral("system"), 1, text,
                          CaptionStatus::partial, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// session, segment id, ordinal, text
using Row = std::tuple<std::string, std::string, qint64, std::string>;

class CaptionCheckpointReuseTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    // Also called by a test after it has closed the database. The repository is rebuilt as well,
    // because the earlier one was made with the closed database.
    void open() {
        m_db = std::make_shared<AppDatabase>(m_path);
        m_repo = std::make_unique<CaptionRepository>(m_db);
    }
    // The start time and languages are fixed, so beginning a key again repeats the same identity.
    void begin(const QString& session) {
        runCoro(m_repo->begin(session, kOwner, 1000, QStringLiteral("en"), QStringLiteral("zh")));
    }
    // Writes one segment under an ordinal the test picks, and lets a failure of the repository
    // through to the caller.
    void checkpoint(const QString& session, const CaptionSegment& segment, qint64 ordinal) {
        runCoro(m_repo->checkpoint(kOwner, session, {segment}, {{segment.key(), ordinal}}));
    }
    // Read through a connection of its own, as what the file holds.
    std::vector<Row> rows() const {
        // A separate connection sees only what has been committed, so rows left in an open
        // transaction would be missing here.
        SQLite::Database file(m_path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement query(file, "SELECT session_key, payload, ordinal FROM "
                                      "caption_segments ORDER BY session_key, ordinal");
        std::vector<Row> out;
        while (query.executeStep()) {
            // Id and text are taken from the payload, not from the key columns, so a payload
            // written under the wrong session is noticed.
            const auto payload = nlohmann::json::parse(query.getColumn(1).getString());
            out.emplace_back(query.getColumn(0).getString(), payload["id"].get<std::string>(),
                             query.getColumn(2).getInt64(), payload["text"].get<std::string>());
        }
        return out;
    }
    // Empty both when the session has no row and when no activity was recorded; a value therefore
    // proves that the session exists and was stamped.
    std::optional<qint64> lastActivity(const QString& session) const {
        SQLite::Database file(m_path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement query(file, "SELECT last_activity_at FROM caption_sessions WHERE "
                                      "session_key = ?");
        query.bind(1, session.toStdString());
        if (!query.executeStep() || query.getColumn(0).isNull()) {
            return std::nullopt;
        }
        return query.getColumn(0).getInt64();
    }

    // Declared first because m_path is built from it, and destroyed last, so the fixture lets go
    // of repository and database before the directory is removed.
    QTemporaryDir m_dir;
    const QString m_path = m_dir.filePath(QStringLiteral("db.sqlite"));
    std::shared_ptr<AppDatabase> m_db;
    std::unique_ptr<CaptionRepository> m_repo;
};

TEST_F(CaptionCheckpointReuseTest, SessionsTakingTurnsEachGetTheirOwnRows) {
    begin(kFirst);
    begin(kSecond);
    const QString a = QStringLiteral("a");
    // Both sessions use the segment id "a" but with different ordinals, 0 and 5, so a stale
    // session key, text or ordinal would each give a different row list.
    checkpoint(kFirst, spoken(a, QStringLiteral("first a")), 0);
    checkpoint(kSecond, spoken(a, QStringLiteral("second a")), 5);
    checkpoint(kFirst, spoken(QStringLiteral("b"), QStringLiteral("first b")), 1);
    // Same key and ordinal as the second call: the row is replaced, which leaves three rows after
    // four checkpoints.
    checkpoint(kSecond, spoken(a, QStringLiteral("second a again")), 5);
    EXPECT_EQ(rows(), (std::vector<Row>{{"user-1-1", "a", 0, "first a"},
                                        {"user-1-1", "b", 1, "first b"},
                                        {"user-1-2", "a", 5, "second a again"}}));
    EXPECT_TRUE(lastActivity(kFirst));
    EXPECT_TRUE(lastActivity(kSecond));
}

TEST_F(CaptionCheckpointReuseTest, FailedCheckpointRollsBackAloneAndLeavesTheFileFree) {
    begin(kFirst);
    checkpoint(kFirst, spoken(QStringLiteral("a"), QStringLiteral("kept")), 0);
    // Taken before the failure, to show later that the activity stamp is rolled back along with
    // the rows.
    const auto activity = lastActivity(kFirst);
    {
        // Another connection makes the store refuse one text (and changes the schema).
        SQLite::Database other(m_path.toStdString(), SQLite::OPEN_READWRITE);
        // ABORT undoes only the statement that raised it. A row inserted earlier in the same
        // transaction disappears only if the repository rolls the transaction back.
        other.exec("CREATE TRIGGER refuse BEFORE INSERT ON caption_segments WHEN "
                   "NEW.payload LIKE '%refused%' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    const auto good = spoken(QStringLiteral("b"), QStringLiteral("written first"));
    const auto bad = spoken(QStringLiteral("c"), QStringLiteral("refused"));
    try {
        // The accepted segment comes first, so it has already been inserted when the second one is
        // refused.
        runCoro(m_repo->checkpoint(kOwner, kFirst, {good, bad}, {{good.key(), 1}, {bad.key(), 2}}));
        FAIL() << "the refused checkpoint succeeded";
    } catch (const SQLite::Exception& error) {
        // The trigger's own message shows that the refusal caused the failure and not, for
        // example, a locked file.
        EXPECT_NE(std::string(error.what()).find("refused"), std::string::npos) << error.what();
    }
    EXPECT_EQ(rows(), (std::vector<Row>{{"user-1-1", "a", 0, "kept"}}));
    EXPECT_EQ(lastActivity(kFirst), activity);
    {
        // No statement of the failed checkpoint still holds a read of the file.
        SQLite::Database other(m_path.toStdString(), SQLite::OPEN_READWRITE);
        // Dropping a trigger writes the schema, so it needs the write lock while the repository's
        // connection is still open.
        EXPECT_NO_THROW(other.exec("DROP TRIGGER refuse"));
    }
    // The same connection must write again after a failed run and two schema changes made from
    // outside.
    checkpoint(kFirst, spoken(QStringLiteral("d"), QStringLiteral("after")), 3);
    EXPECT_EQ(rows(),
              (std::vector<Row>{{"user-1-1", "a", 0, "kept"}, {"user-1-1", "d", 3, "after"}}));
}

TEST_F(CaptionCheckpointReuseTest, FinishedSessionIgnoresLateCheckpointsAndTheNextOneWrites) {
    begin(kFirst);
    checkpoint(kFirst, spoken(QStringLiteral("a"), QStringLiteral("final")), 0);
    runCoro(m_repo->finish(kOwner, kFirst, 5000, QStringLiteral("acknowledged"), true));
    // Uses the key of the stored row, so a write that got through would turn "final" into "late".
    // The call must return without an exception.
    checkpoint(kFirst, spoken(QStringLiteral("a"), QStringLiteral("late")), 0);
    begin(kSecond);
    // The ignored checkpoint must not leave anything behind that stops or misdirects the next
    // session's write.
    checkpoint(kSecond, spoken(QStringLiteral("a"), QStringLiteral("next")), 0);
    EXPECT_EQ(rows(),
              (std::vector<Row>{{"user-1-1", "a", 0, "final"}, {"user-1-2", "a", 0, "next"}}));
}

TEST_F(CaptionCheckpointReuseTest, DeletedSessionIsRefusedUntilBegunAgain) {
    begin(kFirst);
    checkpoint(kFirst, spoken(QStringLiteral("a"), QStringLiteral("gone")), 0);
    // Clearing the history removes the sessions and their segments too, so the next checkpoint
    // finds no session. That is an error, unlike a checkpoint for a finished session.
    runCoro(m_db->clearAllHistoryEntries());
    EXPECT_THROW(checkpoint(kFirst, spoken(QStringLiteral("a"), QStringLiteral("orphan")), 0),
                 toolkit::StateError);
    EXPECT_TRUE(rows().empty());
    begin(kFirst);
    // A different id and ordinal than before, so any row surviving from the deleted session would
    // stand out.
    checkpoint(kFirst, spoken(QStringLiteral("b"), QStringLiteral("again")), 4);
    EXPECT_EQ(rows(), (std::vector<Row>{{"user-1-1", "b", 4, "again"}}));
}

// Descriptors of this process open on `path`.
int openDescriptors(const QString& path) {
    // The links under /proc show resolved paths, so the path has to be resolved the same way
    // before comparing.
    const QString target = QFileInfo(path).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        // The whole path must match, so files beside the database whose names merely begin the
        // same are not counted.
        count += QFile::symLinkTarget(fds.filePath(fd)) == target ? 1 : 0;
    }
    return count;
}

TEST_F(CaptionCheckpointReuseTest, ClosedDatabaseLetsGoOfTheFileAndAReopenedOneWrites) {
    begin(kFirst);
    checkpoint(kFirst, spoken(QStringLiteral("a"), QStringLiteral("before close")), 0);
    // Shows that the count can see the open database; without this a later zero would prove
    // nothing.
    ASSERT_GT(openDescriptors(m_path), 0);
    m_db->close();
    // A job after the close fails once the close has run.
    EXPECT_THROW(runCoro(m_db->run<void>([](SQLite::Database&) {})), toolkit::StateError);
    // SQLite keeps a connection with statements still prepared open for good.
    EXPECT_EQ(openDescriptors(m_path), 0);
    open();
    // There is no begin here: the session row is still in the file. The same key replaces the text
    // written before the close.
    checkpoint(kFirst, spoken(QStringLiteral("a"), QStringLiteral("after reopen")), 0);
    checkpoint(kFirst, spoken(QStringLiteral("b"), QStringLiteral("and more")), 1);
    EXPECT_EQ(rows(), (std::vector<Row>{{"user-1-1", "a", 0, "after reopen"},
                                        {"user-1-1", "b", 1, "and more"}}));
}

} // namespace
