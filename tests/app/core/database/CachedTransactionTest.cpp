/*
 * Checks that a transaction built on a statement cache leaves the database as its body and its
 * commit decide, and that the connection can be used again afterwards. Each case runs its body on
 * one connection, and a second connection on the same file counts the rows, so only committed ones
 * show. That second connection also blocks the commit in one case by holding a read open.
 */
#include "app/core/database/CachedTransaction.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

class CachedTransactionTest : public ::testing::Test {
protected:
    CachedTransactionTest()
        : m_path(m_dir.filePath(QStringLiteral("transaction.sqlite")).toStdString())
        , m_db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        , m_other(m_path, SQLite::OPEN_READWRITE)
        , m_cache(m_db) {
        m_db.exec("CREATE TABLE t (x INTEGER)");
    }
    // Rows written by the transactions, as another connection sees them.
    int rows() { return m_other.execAndGet("SELECT count(*) FROM t WHERE x = 1").getInt(); }

    // Members are built in this order and destroyed in reverse: the path needs the directory, the
    // second connection needs the file the first one creates, and the cache goes before its
    // connection.
    QTemporaryDir m_dir;
    std::string m_path;
    SQLite::Database m_db;
    SQLite::Database m_other; // never waits for a lock
    StatementCache m_cache;
};

TEST_F(CachedTransactionTest, EndsAsItsBodyAndItsCommitDo) {
    struct Case {
        const char* name;
        std::function<void(SQLite::Database& db)> body; // inside the transaction
        bool readDuringCommit;                          // another connection holds a read
        int rowsAfter;
    };
    const auto insert = [](SQLite::Database& db) { db.exec("INSERT INTO t VALUES (1)"); };
    const std::vector<Case> cases = {
        {"committed", insert, false, 1},
        {"thrown before the commit",
         [&insert](SQLite::Database& db) {
             insert(db);
             throw std::runtime_error("stop");
         },
         false, 0},
        {"commit refused", insert, true, 0},
        {"rolled back by SQLite itself",
         [&insert](SQLite::Database& db) {
             insert(db);
             db.exec("CREATE TEMP TRIGGER undo BEFORE INSERT ON t BEGIN SELECT "
                     "RAISE(ROLLBACK, 'undone'); END");
             insert(db);
         },
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_db.exec("DELETE FROM t");
        m_db.exec("DROP TRIGGER IF EXISTS temp.undo");
        m_other.exec("INSERT INTO t VALUES (100)"); // a row to stop at while reading
        bool committed = false;
        try {
            // Declared before the transaction, so it is destroyed after it: when the commit is
            // refused, the transaction ends while this read is still open.
            SQLite::Statement reading(m_other, "SELECT x FROM t");
            CachedTransaction transaction(m_cache);
            c.body(m_db);
            if (c.readDuringCommit) {
                // One step returns the row 100 and leaves the statement on it, which keeps the
                // shared lock that a commit needs gone.
                ASSERT_TRUE(reading.executeStep());
            }
            transaction.commit();
            committed = true;
        } catch (const std::exception&) {
        }
        EXPECT_EQ(committed, c.rowsAfter == 1);
        EXPECT_EQ(rows(), c.rowsAfter);
        // No transaction is left open: a new one begins and commits.
        m_db.exec("DROP TRIGGER IF EXISTS temp.undo");
        CachedTransaction next(m_cache);
        insert(m_db);
        next.commit();
        EXPECT_EQ(rows(), c.rowsAfter + 1);
    }
}

} // namespace
