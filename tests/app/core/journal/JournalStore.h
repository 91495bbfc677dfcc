/*
 * Gives journal tests a temporary SQLite database, a caption repository over it and a builder for
 * caption segments. Tests write through the repository and then read the rows back with direct
 * SQL, so a check does not depend on the repository's own reads. Triggers added and dropped by
 * name make chosen writes fail. The SQL helpers go through the same database object as the
 * repository and wait for the result before they return.
 */
#pragma once

#include "app/core/database/AppDatabase.h"
#include "app/core/repositories/CaptionRepository.h"
#include "tests/support/CoroTest.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <map>

namespace journaltest {

inline const QString kUser = QStringLiteral("user-1");
inline const QString kSessionKey = QStringLiteral("user-1-1700000000000000");

// The kind is source and the audio source is system; the trailing optional fields stay empty. A
// test that needs a translation or a speaker must build its segment itself.
inline CaptionSegment captionSegment(QString id, QString text, qint64 revision = 1,
                                     CaptionStatus status = CaptionStatus::partial,
                                     qint64 epoch = 2) {
    return CaptionSegment(std::move(id), CaptionKind::source, epoch, QStringLiteral("system"),
                          revision, std::move(text), status, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// A real SQLite file in a temporary folder with the caption repository over it, and direct
// SQL for looking at rows and for making the store refuse writes.
struct JournalStore {
    // Member order matters: the folder must exist before the database opens its file, and the
    // repository needs the database. Destruction runs the other way, so the folder goes last.
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> database =
        std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("db.sqlite")));
    std::shared_ptr<CaptionRepository> repository = std::make_shared<CaptionRepository>(database);

    void exec(std::string sql) {
        // The statement is moved into the lambda, which therefore owns its text while the
        // coroutine runs.
        testsupport::runCoro(
            database->run<void>([sql = std::move(sql)](SQLite::Database& db) { db.exec(sql); }));
    }
    // The store refuses inserts into `table` whose `column` contains `needle`.
    void refuse(const std::string& name, const std::string& table, const std::string& when) {
        // The arguments are pasted in as raw SQL, so `when` is a whole trigger condition, such as
        // NEW.ordinal > 3, and `name` must be a valid identifier. Only inserts are refused; a test
        // that must block updates creates its own trigger through exec.
        exec("CREATE TRIGGER " + name + " BEFORE INSERT ON " + table + " WHEN " + when +
             " BEGIN SELECT RAISE(ABORT, 'disk refused " + name + "'); END;");
    }
    // Works for a trigger made through exec too. SQLite reports an error if no trigger has this
    // name.
    void allow(const std::string& name) { exec("DROP TRIGGER " + name); }

    // id of each stored segment -> (ordinal, text)
    std::map<QString, std::pair<qint64, QString>> segments(const QString& session = kSessionKey) {
        return testsupport::runCoro(database->run<std::map<QString, std::pair<qint64, QString>>>(
            [session](SQLite::Database& db) {
                std::map<QString, std::pair<qint64, QString>> rows;
                // The id and text live in the JSON payload while the ordinal is a column. Rows
                // that share an id fall into one map entry, and the last one read wins.
                SQLite::Statement q(db, "SELECT json_extract(payload, '$.id'), ordinal, "
                                        "json_extract(payload, '$.text') FROM caption_segments "
                                        "WHERE session_key = ?");
                q.bind(1, session.toStdString());
                while (q.executeStep()) {
                    rows[QString::fromStdString(q.getColumn(0).getString())] = {
                        q.getColumn(1).getInt64(),
                        QString::fromStdString(q.getColumn(2).getString())};
                }
                return rows;
            }));
    }
    // id of each stored segment -> its status
    std::map<QString, QString> statuses(const QString& session = kSessionKey) {
        return testsupport::runCoro(
            database->run<std::map<QString, QString>>([session](SQLite::Database& db) {
                // Sorted by id, so the map says nothing about the order of the segments.
                std::map<QString, QString> rows;
                SQLite::Statement q(db, "SELECT json_extract(payload, '$.id'), "
                                        "json_extract(payload, '$.status') FROM caption_segments "
                                        "WHERE session_key = ?");
                q.bind(1, session.toStdString());
                while (q.executeStep()) {
                    rows[QString::fromStdString(q.getColumn(0).getString())] =
                        QString::fromStdString(q.getColumn(1).getString());
                }
                return rows;
            }));
    }
    // outcome, ended_at, tail_complete of a session; outcome "" when there is no row.
    std::tuple<QString, qint64, bool> session(const QString& key = kSessionKey) {
        return testsupport::runCoro(database->run<std::tuple<QString, qint64, bool>>(
            [key](SQLite::Database& db) -> std::tuple<QString, qint64, bool> {
                // A null ended_at is read as -1, which keeps it apart from a real time of 0.
                SQLite::Statement q(db, "SELECT outcome, coalesce(ended_at, -1), tail_complete "
                                        "FROM caption_sessions WHERE session_key = ?");
                q.bind(1, key.toStdString());
                if (!q.executeStep()) {
                    // A session without an end time also gives -1, so only the empty outcome shows
                    // that the row is missing.
                    return {QString(), -1, false};
                }
                return {QString::fromStdString(q.getColumn(0).getString()),
                        q.getColumn(1).getInt64(), q.getColumn(2).getInt() != 0};
            }));
    }
};

} // namespace journaltest
