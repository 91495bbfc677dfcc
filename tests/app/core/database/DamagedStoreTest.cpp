#include "app/core/database/AppDatabase.h"

#include "tests/app/core/database/ZeroedPageStore.h"
#include "tests/support/CoroTest.h"
#include "tests/support/FifoWriterAfter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using testsupport::runCoro;

class DamagedStoreTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("db.sqlite")); }

    QByteArray bytesOf(const QString& file) const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList beside(const char* pattern) const {
        return QDir(m_dir.path())
            .entryList({QStringLiteral("db.sqlite.") + QLatin1String(pattern)},
                       QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    }

    static HistoryEntriesCompanion entry(const QString& text) {
        return HistoryEntriesCompanion::insert(1000, QStringLiteral("en"), QStringLiteral("zh"),
                                               text, text, QStringLiteral("u"));
    }

    QTemporaryDir m_dir;
};

// A file SQLite finds damaged is not written into: a copy of it is kept beside it, it is
// opened read-only, and what still reads is read.
TEST_F(DamagedStoreTest, AStoreWithAZeroedPageOpensReadOnlyWithItsCopyKept) {
    writeStoreWithZeroedPage(path(), 20, QStringLiteral("u"));
    const QByteArray damaged = bytesOf(path());
    {
        AppDatabase db(path());
        EXPECT_EQ(db.damagedCopyPath(), std::nullopt); // nothing known before it opens
        const int sessions = runCoro(db.run<int>([](SQLite::Database& c) {
            return c.execAndGet("SELECT count(*) FROM caption_sessions").getInt();
        }));
        EXPECT_EQ(sessions, 0);
        const auto copy = db.damagedCopyPath();
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(QFileInfo(*copy).absolutePath(), QFileInfo(path()).absolutePath());
        EXPECT_EQ(bytesOf(*copy), damaged);
        EXPECT_THROW(runCoro(db.addHistoryEntry(entry(QStringLiteral("new")))), std::exception);
    }
    EXPECT_EQ(bytesOf(path()), damaged);

    // The next start over the same file keeps the one copy it already has.
    {
        AppDatabase db(path());
        runCoro(db.run<int>([](SQLite::Database& c) {
            return c.execAndGet("SELECT count(*) FROM caption_sessions").getInt();
        }));
        EXPECT_TRUE(db.damagedCopyPath().has_value());
    }
    EXPECT_EQ(beside("damaged-*").size(), 1);
}

TEST_F(DamagedStoreTest, ASoundStoreIsNeitherCopiedNorReadOnly) {
    AppDatabase db(path());
    runCoro(db.addHistoryEntry(entry(QStringLiteral("kept"))));
    EXPECT_EQ(db.damagedCopyPath(), std::nullopt);
    EXPECT_TRUE(beside("damaged-*").isEmpty());
}

// Anything in the file's place that is not a regular file is set aside, and a new store is
// made; SQLite would otherwise open a FIFO and wait on it for ever.
TEST_F(DamagedStoreTest, AFifoInTheFilesPlaceIsSetAsideAndANewStoreMade) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    testsupport::FifoWriterAfter unblock(path(), std::chrono::seconds(10));
    {
        AppDatabase db(path());
        try {
            runCoro(db.addHistoryEntry(entry(QStringLiteral("new"))));
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
    EXPECT_FALSE(unblock.cancel()) << "the store waited on the FIFO";
    const QStringList aside = beside("unreadable-*");
    ASSERT_EQ(aside.size(), 1);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(m_dir.filePath(aside.front())).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(QFileInfo(path()).isFile());
}

} // namespace
