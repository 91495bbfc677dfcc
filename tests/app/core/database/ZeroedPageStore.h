#pragma once

#include "app/core/database/AppDatabase.h"
#include "app/core/database/DatabaseSchema.h"

#include <QFile>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

// Writes a current store at `path` whose history (200 entries of `user`) spans many pages,
// then overwrites its page `page` (from 1) with zeros, as a failing disk or a torn copy leaves
// it. Written directly, without the event loop, so nothing else opens the file meanwhile.
inline void writeStoreWithZeroedPage(const QString& path, int page, const QString& user) {
    int pageSize = 0;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const TableSchema* table : DatabaseSchema::tables()) {
            db.exec(table->createStatement());
        }
        db.exec("PRAGMA user_version = " + std::to_string(AppDatabase::schemaVersion));
        SQLite::Statement insert(db, "INSERT INTO history_entries (start_time, source_language, "
                                     "target_language, original_text, translated_text, user_id) "
                                     "VALUES (?, 'en', 'zh', ?, ?, ?)");
        for (int i = 0; i < 200; ++i) {
            const std::string text(600, static_cast<char>('a' + i % 26));
            insert.bind(1, 1000 + i);
            insert.bind(2, text);
            insert.bind(3, text);
            insert.bind(4, user.toStdString());
            insert.exec();
            insert.reset();
        }
        pageSize = db.execAndGet("PRAGMA page_size").getInt();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_GT(file.size(), qint64(page) * pageSize);
    ASSERT_TRUE(file.seek(qint64(page - 1) * pageSize));
    ASSERT_EQ(file.write(QByteArray(pageSize, '\0')), pageSize);
}
