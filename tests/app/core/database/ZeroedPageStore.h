#pragma once

#include "app/core/database/AppDatabase.h"

#include "tests/support/CoroTest.h"

#include <QFile>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

// Writes a store at `path` whose history (200 entries of `user`) spans many pages, then
// overwrites its page `page` (from 1) with zeros, as a failing disk or a torn copy leaves it.
inline void writeStoreWithZeroedPage(const QString& path, int page, const QString& user) {
    {
        AppDatabase db(path);
        for (int i = 0; i < 200; ++i) {
            const QString text(600, QLatin1Char('a' + i % 26));
            testsupport::runCoro(db.addHistoryEntry(HistoryEntriesCompanion::insert(
                1000 + i, QStringLiteral("en"), QStringLiteral("zh"), text, text, user)));
        }
    }
    const int pageSize =
        SQLite::Database(path.toStdString()).execAndGet("PRAGMA page_size").getInt();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_GT(file.size(), qint64(page) * pageSize);
    ASSERT_TRUE(file.seek(qint64(page - 1) * pageSize));
    ASSERT_EQ(file.write(QByteArray(pageSize, '\0')), pageSize);
}
