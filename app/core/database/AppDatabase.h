#pragma once

#include "app/core/database/CachedTransaction.h"
#include "app/core/database/DatabaseHealth.h"
#include "app/core/database/DatabaseWorker.h"
#include "app/core/database/HistoryEntriesCompanion.h"
#include "app/models/HistoryEntry.h"

#include <QCoroTask>
#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The library's one local SQLite store ("db.sqlite" in the application data folder). The
// file opens lazily at the first statement, on the worker thread that owns the connection,
// and is brought to schema version 4 before any statement runs.
class AppDatabase {
public:
    static constexpr int schemaVersion = 4;

    // The file in the application data folder.
    AppDatabase();
    // A file at the given path (tests, tools).
    explicit AppDatabase(QString filePath);
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    // "<application data folder>/db.sqlite"
    static QString defaultFilePath();

    // Runs `statements` on the connection; statements posted earlier run first.
    template <typename T> QCoro::Task<T> run(std::function<T(SQLite::Database&)> statements) {
        return m_worker->run<T>(std::move(statements));
    }
    // The same for statements run often, with the connection's kept statements.
    template <typename T>
    QCoro::Task<T> runWithCache(std::function<T(SQLite::Database&, StatementCache&)> statements) {
        DatabaseWorker* worker = m_worker.get(); // the job runs on it, so it is alive then
        return m_worker->run<T>(
            [worker, statements = std::move(statements)](SQLite::Database& db) -> T {
                return statements(db, worker->statements());
            });
    }
    // Runs `body` in one transaction: commits when it returns, rolls back and passes the
    // error on when it throws. Nothing else runs on the connection meanwhile.
    template <typename T> QCoro::Task<T> transaction(std::function<T(SQLite::Database&)> body);
    template <typename T>
    QCoro::Task<T> transactionWithCache(std::function<T(SQLite::Database&, StatementCache&)> body);

    // Where the copy of the file was kept when it failed its integrity check at opening (the
    // file is then only read); nothing while it is sound or not yet opened.
    std::optional<QString> damagedCopyPath() const { return m_health->damagedCopy(); }

    // Ends the connection after the statements already posted; the object is not used again.
    void close();

    QCoro::Task<HistoryEntry> addHistoryEntry(HistoryEntriesCompanion companion);
    // The same insert inside a running job (a finish transaction).
    static HistoryEntry addHistoryEntryIn(SQLite::Database& db,
                                          const HistoryEntriesCompanion& companion);
    // Every user's history entries, caption sessions and segments; answers the number of
    // history entries deleted.
    QCoro::Task<int> clearAllHistoryEntries();
    QCoro::Task<std::optional<HistoryEntry>> saveSummary(QString userId, qint64 historyId,
                                                         QString type, QString summary,
                                                         std::optional<QString> language);
    QCoro::Task<std::vector<HistoryEntry>> getHistoryEntriesWithSummary(QString userId);
    QCoro::Task<bool> deleteSummary(QString userId, qint64 historyId, QString type);

    // "now" of the stored times: wall-clock microseconds divided by 1000, rounded down.
    static qint64 nowMilliseconds();
    static std::optional<HistoryEntry> historyEntryById(SQLite::Database& db, qint64 id,
                                                        const QString& userId);

private:
    std::shared_ptr<DatabaseHealth> m_health = std::make_shared<DatabaseHealth>();
    std::unique_ptr<DatabaseWorker> m_worker;
};

template <typename T>
QCoro::Task<T> AppDatabase::transaction(std::function<T(SQLite::Database&)> body) {
    return transactionWithCache<T>(
        [body = std::move(body)](SQLite::Database& db, StatementCache&) -> T { return body(db); });
}

template <typename T>
QCoro::Task<T>
AppDatabase::transactionWithCache(std::function<T(SQLite::Database&, StatementCache&)> body) {
    return runWithCache<T>(
        [body = std::move(body)](SQLite::Database& db, StatementCache& statements) -> T {
            CachedTransaction transaction(statements);
            if constexpr (std::is_void_v<T>) {
                body(db, statements);
                transaction.commit();
            } else {
                T result = body(db, statements);
                transaction.commit();
                return result;
            }
        });
}
