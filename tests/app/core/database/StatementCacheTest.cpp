#include "app/core/database/StatementCache.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// One connection keeping statements and a second one on the same file, as another process
// (a backup, an inspection) would hold it; the second never waits for a lock.
class StatementCacheTest : public ::testing::Test {
protected:
    StatementCacheTest()
        : m_path(m_dir.filePath(QStringLiteral("cache.sqlite")).toStdString())
        , m_db(m_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        , m_other(m_path, SQLite::OPEN_READWRITE)
        , m_cache(m_db) {
        m_db.exec("CREATE TABLE t (x INTEGER)");
        m_db.exec("INSERT INTO t VALUES (1), (2), (3)");
    }

    QTemporaryDir m_dir;
    std::string m_path;
    SQLite::Database m_db;
    SQLite::Database m_other;
    StatementCache m_cache;
};

TEST_F(StatementCacheTest, LeaseAfterLeaseIsTheKeptStatementAndANestedOneIsItsOwn) {
    const char* sql = "SELECT x FROM t WHERE x > ?";
    SQLite::Statement* kept = nullptr;
    {
        auto first = m_cache.lease(sql);
        kept = &*first;
        auto nested = m_cache.lease(sql);
        EXPECT_NE(&*nested, kept);
        // Both usable at once: the nested one does not disturb the outer one's step.
        first->bind(1, 1);
        ASSERT_TRUE(first->executeStep());
        nested->bind(1, 2);
        ASSERT_TRUE(nested->executeStep());
        EXPECT_EQ(nested->getColumn(0).getInt(), 3);
        ASSERT_TRUE(first->executeStep());
        EXPECT_EQ(first->getColumn(0).getInt(), 3);
    }
    auto again = m_cache.lease(sql);
    EXPECT_EQ(&*again, kept);
    auto other = m_cache.lease("SELECT x FROM t");
    EXPECT_NE(&*other, kept);
}

TEST_F(StatementCacheTest, EndedLeaseLeavesNoBindingAndNoReadOpen) {
    const char* sql = "SELECT count(*) FROM t WHERE x > ? OR ? IS NOT NULL";
    {
        auto count = m_cache.lease(sql);
        const std::string bound = "bound without a copy";
        count->bind(1, 0);
        count->bindNoCopy(2, bound);
        ASSERT_TRUE(count->executeStep());
        EXPECT_EQ(count->getColumn(0).getInt(), 3);
    }
    {
        auto open = m_cache.lease("SELECT x FROM t");
        ASSERT_TRUE(open->executeStep()); // rows left unread when the lease ends
    }
    // A write of the other connection needs every read of this one ended.
    EXPECT_NO_THROW(m_other.exec("INSERT INTO t VALUES (4)"));
    auto count = m_cache.lease(sql);
    ASSERT_TRUE(count->executeStep());
    EXPECT_EQ(count->getColumn(0).getInt(), 0); // both parameters NULL now
}

TEST_F(StatementCacheTest, KeptStatementFollowsTheSchemaChangedByAnotherConnection) {
    const char* sql = "INSERT INTO t (x) VALUES (?)";
    {
        auto insert = m_cache.lease(sql);
        insert->bind(1, 10);
        insert->exec();
    }
    m_other.exec("DROP TABLE t");
    {
        auto insert = m_cache.lease(sql);
        insert->bind(1, 11);
        EXPECT_THROW(insert->exec(), SQLite::Exception);
    }
    m_other.exec("CREATE TABLE t (x INTEGER, y INTEGER DEFAULT 7)");
    {
        auto insert = m_cache.lease(sql);
        insert->bind(1, 12);
        insert->exec();
    }
    SQLite::Statement rows(m_other, "SELECT x, y FROM t");
    ASSERT_TRUE(rows.executeStep());
    EXPECT_EQ(rows.getColumn(0).getInt(), 12);
    EXPECT_EQ(rows.getColumn(1).getInt(), 7);
    EXPECT_FALSE(rows.executeStep());
}

} // namespace
