#include "app/core/database/AppDatabase.h"
#include "app/core/database/CaptionSessionsCompanion.h"
#include "app/core/database/DatabaseSchema.h"
#include "app/core/database/SqlWriter.h"

#include "tests/support/CoroTest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

namespace {

using testsupport::runCoro;
using namespace std::chrono_literals;

class AppDatabaseTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("db.sqlite")); }
    SQLite::Database raw(int flags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) const {
        return SQLite::Database(path().toStdString(), flags);
    }
    // Any statement: makes the database open and prepare the file.
    static void touch(AppDatabase& db) {
        runCoro(db.run<int>([](SQLite::Database& c) {
            return c.execAndGet("SELECT count(*) FROM sqlite_master").getInt();
        }));
    }
    static int version(SQLite::Database& db) {
        return db.execAndGet("PRAGMA user_version").getInt();
    }
    static std::vector<std::string> columns(SQLite::Database& db, const std::string& table) {
        std::vector<std::string> names;
        SQLite::Statement info(db, "PRAGMA table_info(" + table + ")");
        while (info.executeStep()) {
            names.push_back(info.getColumn("name").getString() + " " +
                            info.getColumn("type").getString() +
                            (info.getColumn("notnull").getInt() ? " NOT NULL" : ""));
        }
        return names;
    }
    static std::vector<std::string> dump(SQLite::Database& db, const std::string& query) {
        std::vector<std::string> rows;
        SQLite::Statement statement(db, query);
        while (statement.executeStep()) {
            std::string row;
            for (int i = 0; i < statement.getColumnCount(); ++i) {
                auto column = statement.getColumn(i);
                // Two appends: gcc 12 warns falsely (-Wrestrict) about `"|" + string`.
                row += i ? "|" : "";
                row += column.isNull() ? std::string("NULL") : column.getString();
            }
            rows.push_back(row);
        }
        return rows;
    }

    QTemporaryDir m_dir;
};

TEST_F(AppDatabaseTest, FreshFileGetsTheSchemaAtVersionFour) {
    {
        AppDatabase db(path());
        touch(db);
    }
    auto file = raw();
    EXPECT_EQ(version(file), 4);
    auto tables = dump(file, "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE "
                             "'sqlite_%' ORDER BY rowid");
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0],
              "table|history_entries|CREATE TABLE \"history_entries\" (\"id\" INTEGER NOT NULL "
              "PRIMARY KEY AUTOINCREMENT, \"start_time\" INTEGER NOT NULL, \"end_time\" INTEGER "
              "NULL, \"source_language\" TEXT NOT NULL, \"target_language\" TEXT NOT NULL, "
              "\"original_text\" TEXT NOT NULL, \"translated_text\" TEXT NOT NULL, "
              "\"preview_original\" TEXT NULL, \"preview_translated\" TEXT NULL, \"is_favorite\" "
              "INTEGER NOT NULL DEFAULT 0 CHECK (\"is_favorite\" IN (0, 1)), \"user_id\" TEXT NOT "
              "NULL, \"ai_summary_basic\" TEXT NULL, \"ai_summary_detailed\" TEXT NULL, "
              "\"ai_summary_keywords\" TEXT NULL, \"summary_created_at\" INTEGER NULL, "
              "\"summary_updated_at\" INTEGER NULL, \"summary_language\" TEXT NULL, "
              "\"has_summary\" INTEGER NOT NULL DEFAULT 0 CHECK (\"has_summary\" IN (0, 1)))");
    EXPECT_EQ(tables[1],
              "table|caption_sessions|CREATE TABLE \"caption_sessions\" (\"session_key\" TEXT NOT "
              "NULL, \"user_id\" TEXT NOT NULL, \"started_at\" INTEGER NOT NULL, \"ended_at\" "
              "INTEGER NULL, \"last_activity_at\" INTEGER NULL, \"source_language\" TEXT NOT NULL, "
              "\"target_language\" TEXT NOT NULL, \"outcome\" TEXT NOT NULL DEFAULT 'active', "
              "\"tail_complete\" INTEGER NOT NULL DEFAULT 0 CHECK (\"tail_complete\" IN (0, 1)), "
              "\"history_entry_id\" INTEGER NULL, PRIMARY KEY (\"session_key\"))");
    EXPECT_EQ(tables[2],
              "table|caption_segments|CREATE TABLE \"caption_segments\" (\"session_key\" TEXT NOT "
              "NULL REFERENCES caption_sessions (session_key), \"segment_key\" TEXT NOT NULL, "
              "\"ordinal\" INTEGER NOT NULL, \"payload\" TEXT NOT NULL, PRIMARY KEY "
              "(\"session_key\", \"segment_key\"))");
}

// Fixture files at each older version, with rows, built the way those versions wrote them.
struct LegacyCase {
    const char* name;
    int version;
    bool withUserId;
    bool withSummaries;
};

class MigrationTest : public AppDatabaseTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(MigrationTest, UpgradesKeepEveryRow) {
    const LegacyCase legacy = GetParam();
    {
        auto file = raw();
        std::string create =
            "CREATE TABLE \"history_entries\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
            "\"start_time\" INTEGER NOT NULL, \"end_time\" INTEGER NULL, \"source_language\" TEXT "
            "NOT NULL, \"target_language\" TEXT NOT NULL, \"original_text\" TEXT NOT NULL, "
            "\"translated_text\" TEXT NOT NULL, \"preview_original\" TEXT NULL, "
            "\"preview_translated\" TEXT NULL, \"is_favorite\" INTEGER NOT NULL DEFAULT 0 CHECK "
            "(\"is_favorite\" IN (0, 1))";
        if (legacy.withUserId) {
            create += ", \"user_id\" TEXT NOT NULL";
        }
        if (legacy.withSummaries) {
            create += ", \"ai_summary_basic\" TEXT NULL, \"ai_summary_detailed\" TEXT NULL, "
                      "\"ai_summary_keywords\" TEXT NULL, \"summary_created_at\" INTEGER NULL, "
                      "\"summary_updated_at\" INTEGER NULL, \"summary_language\" TEXT NULL, "
                      "\"has_summary\" INTEGER NOT NULL DEFAULT 0 CHECK (\"has_summary\" IN (0, "
                      "1))";
        }
        file.exec(create + ");");
        std::string columns = "start_time, end_time, source_language, target_language, "
                              "original_text, translated_text, preview_original, "
                              "preview_translated, is_favorite";
        std::string a = "1000, 2000, 'en', 'zh', 'hello', '你好', 'hello', '你好', 1";
        std::string b = "3000, NULL, 'ja', 'en', 'x', 'y', NULL, NULL, 0";
        if (legacy.withUserId) {
            columns += ", user_id";
            a += ", 'u1'";
            b += ", 'u2'";
        }
        if (legacy.withSummaries) {
            columns += ", ai_summary_basic, summary_created_at, summary_updated_at, has_summary";
            a += ", 'sum', 5, 6, 1";
            b += ", NULL, NULL, NULL, 0";
        }
        file.exec("INSERT INTO history_entries (" + columns + ") VALUES (" + a + "), (" + b + ")");
        file.exec("PRAGMA user_version = " + std::to_string(legacy.version));
    }
    {
        AppDatabase db(path());
        touch(db);
        // The migrated file answers the store's own queries.
        auto withSummary = runCoro(db.getHistoryEntriesWithSummary(QStringLiteral("u1")));
        EXPECT_EQ(withSummary.size(), legacy.withSummaries ? 1u : 0u);
    }
    auto file = raw();
    EXPECT_EQ(version(file), 4);
    auto fresh = [&] {
        QTemporaryDir other;
        {
            AppDatabase db(other.filePath(QStringLiteral("db.sqlite")));
            touch(db);
        }
        SQLite::Database f(other.filePath(QStringLiteral("db.sqlite")).toStdString());
        return std::vector<std::vector<std::string>>{columns(f, "history_entries"),
                                                     columns(f, "caption_sessions"),
                                                     columns(f, "caption_segments")};
    }();
    EXPECT_EQ(columns(file, "history_entries"), fresh[0]);
    EXPECT_EQ(columns(file, "caption_sessions"), fresh[1]);
    EXPECT_EQ(columns(file, "caption_segments"), fresh[2]);

    const std::string u1 = legacy.withUserId ? "u1" : "";
    const std::string u2 = legacy.withUserId ? "u2" : "";
    const std::string summaries1 =
        legacy.withSummaries ? "sum|NULL|NULL|5|6|NULL|1" : "NULL|NULL|NULL|NULL|NULL|NULL|0";
    EXPECT_EQ(dump(file, "SELECT * FROM history_entries ORDER BY id"),
              (std::vector<std::string>{
                  "1|1000|2000|en|zh|hello|你好|hello|你好|1|" + u1 + "|" + summaries1,
                  "2|3000|NULL|ja|en|x|y|NULL|NULL|0|" + u2 + "|NULL|NULL|NULL|NULL|NULL|NULL|0"}));
}

INSTANTIATE_TEST_SUITE_P(Versions, MigrationTest,
                         ::testing::Values(LegacyCase{"v1_without_user", 1, false, false},
                                           LegacyCase{"v1_with_user", 1, true, false},
                                           LegacyCase{"v2", 2, true, false},
                                           LegacyCase{"v3", 3, true, true},
                                           // No version stamped: judged by the tables.
                                           LegacyCase{"v1_without_user_unstamped", 0, false, false},
                                           LegacyCase{"v1_with_user_unstamped", 0, true, false},
                                           LegacyCase{"v3_unstamped", 0, true, true},
                                           // Stamped ahead of their tables: migrated from
                                           // what the tables hold.
                                           LegacyCase{"v2_stamped_3", 3, true, false},
                                           LegacyCase{"v1_stamped_3", 3, false, false},
                                           LegacyCase{"v2_stamped_4", 4, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppDatabaseTest, NewerFileIsRefusedAndLeftUntouched) {
    {
        auto file = raw();
        file.exec("CREATE TABLE future (x INTEGER); INSERT INTO future VALUES (1);");
        file.exec("PRAGMA user_version = 5");
    }
    QFile before(path());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    {
        AppDatabase db(path());
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                touch(db);
                FAIL() << "the newer file was opened";
            } catch (const toolkit::StateError& error) {
                EXPECT_STREQ(error.what(),
                             "Unsupported database migration 5 -> 4; preserving data.");
            }
        }
    }
    QFile after(path());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}

// A file without a version whose tables are none the store wrote is refused, every time,
// and stays byte for byte as it was.
TEST_F(AppDatabaseTest, UnstampedFileOfUnknownLayoutIsRefusedAndLeftUntouched) {
    const char* layouts[] = {
        "CREATE TABLE notes (x TEXT); INSERT INTO notes VALUES ('mine');",
        "CREATE TABLE history_entries (id INTEGER PRIMARY KEY, start_time INTEGER, note TEXT); "
        "INSERT INTO history_entries (start_time, note) VALUES (1, 'mine');",
        // A version-4 file that lost its segments table.
        "CREATE TABLE history_entries (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, start_time "
        "INTEGER NOT NULL, end_time INTEGER NULL, source_language TEXT NOT NULL, target_language "
        "TEXT NOT NULL, original_text TEXT NOT NULL, translated_text TEXT NOT NULL, "
        "preview_original TEXT NULL, preview_translated TEXT NULL, is_favorite INTEGER NOT NULL "
        "DEFAULT 0, user_id TEXT NOT NULL, ai_summary_basic TEXT, ai_summary_detailed TEXT, "
        "ai_summary_keywords TEXT, summary_created_at INTEGER, summary_updated_at INTEGER, "
        "summary_language TEXT, has_summary INTEGER NOT NULL DEFAULT 0); CREATE TABLE "
        "caption_sessions (session_key TEXT NOT NULL, user_id TEXT NOT NULL, started_at INTEGER "
        "NOT NULL, ended_at INTEGER, last_activity_at INTEGER, source_language TEXT NOT NULL, "
        "target_language TEXT NOT NULL, outcome TEXT NOT NULL DEFAULT 'active', tail_complete "
        "INTEGER NOT NULL DEFAULT 0, history_entry_id INTEGER, PRIMARY KEY (session_key));",
    };
    for (const char* layout : layouts) {
        QFile::remove(path());
        raw().exec(layout);
        QFile before(path());
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        {
            AppDatabase db(path());
            for (int attempt = 0; attempt < 2; ++attempt) {
                EXPECT_THROW(touch(db), toolkit::StateError) << layout;
            }
        }
        QFile after(path());
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), bytes) << layout;
    }
}

// A stamped file whose history table is of no version the store wrote is refused, every time,
// byte for byte as it was: stamping it current would strand every later read.
TEST_F(AppDatabaseTest, StampedFileOfUnknownLayoutIsRefusedAndLeftUntouched) {
    const char* layouts[] = {
        "CREATE TABLE notes (x TEXT); INSERT INTO notes VALUES ('mine');",
        "CREATE TABLE history_entries (id INTEGER PRIMARY KEY, start_time INTEGER, note TEXT); "
        "INSERT INTO history_entries (start_time, note) VALUES (1, 'mine');",
    };
    for (const char* layout : layouts) {
        for (const int stamp : {1, 3, 4}) {
            SCOPED_TRACE(std::string(layout) + " stamped " + std::to_string(stamp));
            QFile::remove(path());
            {
                auto file = raw();
                file.exec(layout);
                file.exec("PRAGMA user_version = " + std::to_string(stamp));
            }
            QFile before(path());
            ASSERT_TRUE(before.open(QIODevice::ReadOnly));
            const QByteArray bytes = before.readAll();
            before.close();
            {
                AppDatabase db(path());
                for (int attempt = 0; attempt < 2; ++attempt) {
                    EXPECT_THROW(touch(db), std::exception);
                }
            }
            QFile after(path());
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            EXPECT_EQ(after.readAll(), bytes);
        }
    }
}

// A current file whose version reads 0 (a damaged header) keeps its sessions.
TEST_F(AppDatabaseTest, UnstampedCurrentFileKeepsItsRows) {
    {
        AppDatabase db(path());
        touch(db);
    }
    {
        auto file = raw();
        file.exec("INSERT INTO caption_sessions (session_key, user_id, started_at, "
                  "source_language, target_language) VALUES ('k', 'u', 1, 'en', 'zh')");
        file.exec("PRAGMA user_version = 0");
    }
    {
        AppDatabase db(path());
        touch(db);
    }
    auto file = raw();
    EXPECT_EQ(version(file), 4);
    EXPECT_EQ(dump(file, "SELECT session_key, outcome FROM caption_sessions"),
              std::vector<std::string>{"k|active"});
}

// An upgrade that fails half-way leaves the file as it was, and succeeds once the cause is
// gone, also for a file where an earlier run had already added some of the columns.
TEST_F(AppDatabaseTest, FailedUpgradeRollsBackAndIsRetried) {
    {
        auto file = raw();
        file.exec("CREATE TABLE history_entries (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                  "start_time INTEGER NOT NULL, end_time INTEGER NULL, source_language TEXT NOT "
                  "NULL, target_language TEXT NOT NULL, original_text TEXT NOT NULL, "
                  "translated_text TEXT NOT NULL, preview_original TEXT NULL, preview_translated "
                  "TEXT NULL, is_favorite INTEGER NOT NULL DEFAULT 0, user_id TEXT NOT NULL, "
                  "ai_summary_basic TEXT NULL)");
        file.exec("INSERT INTO history_entries (start_time, source_language, target_language, "
                  "original_text, translated_text, user_id) VALUES (1, 'en', 'zh', 'a', 'b', 'u')");
        // Something in the way of the caption tables: the upgrade fails at its last step.
        file.exec("CREATE TABLE blocker (x); CREATE INDEX caption_segments ON blocker (x);");
        file.exec("PRAGMA user_version = 2");
    }
    AppDatabase db(path());
    EXPECT_THROW(touch(db), SQLite::Exception);
    {
        auto file = raw();
        EXPECT_EQ(version(file), 2);
        EXPECT_EQ(columns(file, "history_entries").size(), 12u); // nothing added
        file.exec("DROP INDEX caption_segments");
    }
    touch(db); // the same database object tries again
    auto entries = runCoro(db.getHistoryEntriesWithSummary(QStringLiteral("u")));
    EXPECT_TRUE(entries.empty());
    auto file = raw();
    EXPECT_EQ(version(file), 4);
    EXPECT_EQ(columns(file, "history_entries").size(), 18u);
    EXPECT_EQ(dump(file, "SELECT original_text, has_summary FROM history_entries"),
              std::vector<std::string>{"a|0"});
}

TEST_F(AppDatabaseTest, OpenFailureIsRememberedForEveryStatement) {
    QFile blocker(m_dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppDatabase db(m_dir.filePath(QStringLiteral("not-a-folder/db.sqlite")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            touch(db);
            FAIL() << "opened";
        } catch (const std::runtime_error& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("Failed to open database: "))
                << error.what();
        }
        if (attempt == 0) {
            QFile::remove(m_dir.filePath(QStringLiteral("not-a-folder")));
        }
    }
}

TEST_F(AppDatabaseTest, CompanionsAreCheckedBeforeSqlite) {
    AppDatabase db(path());
    EXPECT_THROW(runCoro(db.addHistoryEntry(HistoryEntriesCompanion::insert(
                     1, QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("a"),
                     QStringLiteral("b"), QString()))),
                 std::invalid_argument);
    CaptionSessionsCompanion noStart;
    noStart.sessionKey = QStringLiteral("k");
    noStart.userId = QStringLiteral("u");
    noStart.sourceLanguage = QStringLiteral("en");
    noStart.targetLanguage = QStringLiteral("zh");
    EXPECT_THROW(runCoro(db.run<qint64>([&](SQLite::Database& c) {
                     return SqlWriter::insert(c, DatabaseSchema::captionSessions(),
                                              noStart.columns());
                 })),
                 std::invalid_argument);
    auto entry = runCoro(db.addHistoryEntry(HistoryEntriesCompanion::insert(
        1, QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("a"), QStringLiteral("b"),
        QStringLiteral("u"))));
    EXPECT_FALSE(entry.isFavorite);
    EXPECT_EQ(entry.userId, QStringLiteral("u"));
    EXPECT_THROW(runCoro(db.run<int>([](SQLite::Database& c) {
                     return c.exec("UPDATE history_entries SET is_favorite = 2");
                 })),
                 SQLite::Exception);
    EXPECT_EQ(runCoro(db.run<int>([](SQLite::Database& c) {
                  return c.execAndGet("SELECT count(*) FROM caption_sessions").getInt();
              })),
              0);
}

// A reader in another process holds its shared lock across the commit of a save.
TEST_F(AppDatabaseTest, AWriteWaitsForAReaderInsteadOfFailing) {
    AppDatabase db(path());
    touch(db);
    SQLite::Database reader = raw();
    reader.exec("CREATE TABLE probe(x INTEGER)");
    reader.exec("BEGIN");
    ASSERT_EQ(reader.execAndGet("SELECT count(*) FROM probe").getInt(), 0);
    QTimer::singleShot(300ms, [&reader] { reader.exec("COMMIT"); });
    EXPECT_EQ(runCoro(db.run<int>(
                  [](SQLite::Database& c) { return c.exec("INSERT INTO probe VALUES (1)"); })),
              1);
    EXPECT_EQ(raw().execAndGet("SELECT count(*) FROM probe").getInt(), 1);
}

TEST_F(AppDatabaseTest, ClosedDatabaseRefusesStatements) {
    AppDatabase db(path());
    touch(db);
    db.close();
    EXPECT_THROW(touch(db), toolkit::StateError);
}

} // namespace
