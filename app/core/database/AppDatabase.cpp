#include "app/core/database/AppDatabase.h"

#include "app/core/AppLogging.h"
#include "app/core/database/DatabaseFileGuard.h"
#include "app/core/database/DatabaseMigrator.h"
#include "app/core/database/DatabaseSchema.h"
#include "app/core/database/RowReader.h"
#include "app/core/database/SqlWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <stdexcept>

namespace {

constexpr int kBusyWaitMs = 5'000;

std::unique_ptr<SQLite::Database> openDatabaseFile(const QString& path, int flags) {
    auto db = std::make_unique<SQLite::Database>(path.toStdString(), flags);
    // Another process reading the file (a backup, an inspection) holds its lock for a
    // moment: a write waits for it instead of failing the session's save.
    db->setBusyTimeout(kBusyWaitMs);
    return db;
}

// The lazy connection: runs on the worker at the first statement.
DatabaseWorker::Opener openConnection(std::function<QString()> locateFile,
                                      std::shared_ptr<DatabaseHealth> health) {
    qCDebug(lcAppDatabase) << "AppDatabase: _openConnection called.";
    return [locateFile = std::move(locateFile),
            health = std::move(health)]() -> std::unique_ptr<SQLite::Database> {
        try {
            qCDebug(lcAppDatabase) << "AppDatabase: opener started.";
            const QString path = locateFile();
            qCDebug(lcAppDatabase) << "AppDatabase: database file path:" << path;
            const QString folder = QFileInfo(path).absolutePath();
            if (!QDir().mkpath(folder)) {
                throw std::runtime_error("cannot create the folder " + folder.toStdString());
            }
            const QString file = QFileInfo(path).absoluteFilePath();
            // SQLite would open a FIFO there and then wait on it for ever.
            DatabaseFileGuard::setAsideNonRegular(file);
            qCDebug(lcAppDatabase) << "AppDatabase: creating the background connection.";
            auto db = openDatabaseFile(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            std::string problem;
            if (!DatabaseFileGuard::passesQuickCheck(*db, problem)) {
                // Writing on into a damaged file can spread the damage over what still
                // reads: keep a copy as it is and only read from it.
                db.reset();
                const QString copy = DatabaseFileGuard::keepCopy(file);
                qCCritical(lcAppDatabase).noquote()
                    << QStringLiteral("AppDatabase: the database file is damaged (%1); a copy "
                                      "is kept at %2 and the file is opened read-only.")
                           .arg(QString::fromStdString(problem), copy);
                db = openDatabaseFile(file, SQLite::OPEN_READONLY);
                health->markDamaged(copy);
            }
            qCDebug(lcAppDatabase) << "AppDatabase: returning the connection.";
            return db;
        } catch (const std::exception& error) {
            qCCritical(lcAppDatabase)
                << "AppDatabase: could not open the database:" << error.what();
            throw std::runtime_error(std::string("Failed to open database: ") + error.what());
        }
    };
}

std::optional<std::string> summaryColumn(const QString& type) {
    const QString lower = type.toLower();
    if (lower == u"basic") {
        return "ai_summary_basic";
    }
    if (lower == u"detailed") {
        return "ai_summary_detailed";
    }
    if (lower == u"keywords") {
        return "ai_summary_keywords";
    }
    return std::nullopt;
}

std::vector<HistoryEntry> historyList(SQLite::Statement& query) {
    std::vector<HistoryEntry> entries;
    while (query.executeStep()) {
        entries.push_back(RowReader::historyEntry(query));
    }
    return entries;
}

} // namespace

AppDatabase::AppDatabase()
    : AppDatabase(QString()) {}

AppDatabase::AppDatabase(QString filePath) {
    auto locate = [filePath]() {
        if (!filePath.isEmpty()) {
            return filePath;
        }
        qCDebug(lcAppDatabase) << "AppDatabase: requesting the application data folder.";
        return defaultFilePath();
    };
    m_worker = std::make_unique<DatabaseWorker>(openConnection(locate, m_health),
                                                &DatabaseMigrator::prepare);
    qCInfo(lcAppDatabase) << "AppDatabase: Constructor called.";
}

AppDatabase::~AppDatabase() = default;

QString AppDatabase::defaultFilePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) {
        throw std::runtime_error("no application data folder");
    }
    qCDebug(lcAppDatabase) << "AppDatabase: application data folder:" << folder;
    return QDir(folder).filePath(QStringLiteral("db.sqlite"));
}

void AppDatabase::close() {
    m_worker->close();
}

qint64 AppDatabase::nowMilliseconds() {
    using namespace std::chrono;
    return floor<milliseconds>(system_clock::now()).time_since_epoch().count();
}

std::optional<HistoryEntry> AppDatabase::historyEntryById(SQLite::Database& db, qint64 id,
                                                          const QString& userId) {
    SQLite::Statement query(db, "SELECT * FROM history_entries WHERE id = ? AND user_id = ?");
    sql::bind(query, 1, id);
    sql::bind(query, 2, userId);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return RowReader::historyEntry(query);
}

HistoryEntry AppDatabase::addHistoryEntryIn(SQLite::Database& db,
                                            const HistoryEntriesCompanion& companion) {
    if (!companion.userId.present() || companion.userId.value().isEmpty()) {
        throw std::invalid_argument("userId must be provided when adding a history entry.");
    }
    const qint64 id = SqlWriter::insert(db, DatabaseSchema::historyEntries(), companion.columns());
    SQLite::Statement query(db, "SELECT * FROM history_entries WHERE id = ?");
    sql::bind(query, 1, id);
    if (!query.executeStep()) {
        throw toolkit::StateError(QStringLiteral("The new history entry cannot be read back"));
    }
    return RowReader::historyEntry(query);
}

QCoro::Task<HistoryEntry> AppDatabase::addHistoryEntry(HistoryEntriesCompanion companion) {
    return run<HistoryEntry>([companion = std::move(companion)](SQLite::Database& db) {
        return addHistoryEntryIn(db, companion);
    });
}

QCoro::Task<int> AppDatabase::clearAllHistoryEntries() {
    return transaction<int>([](SQLite::Database& db) {
        db.exec("DELETE FROM caption_segments");
        db.exec("DELETE FROM caption_sessions");
        return db.exec("DELETE FROM history_entries");
    });
}

QCoro::Task<std::optional<HistoryEntry>> AppDatabase::saveSummary(QString userId, qint64 historyId,
                                                                  QString type, QString summary,
                                                                  std::optional<QString> language) {
    const qint64 now = nowMilliseconds();
    const auto column = summaryColumn(type);
    if (!column) {
        throw std::invalid_argument("Invalid summary type: " + type.toStdString());
    }
    // One job: the read and the writes below cannot interleave with any other statement.
    // Built before the co_await: temporaries inside an awaited expression are not safe with
    // this compiler's coroutines.
    auto task =
        run<std::optional<HistoryEntry>>([=](SQLite::Database& db) -> std::optional<HistoryEntry> {
            ColumnValues change = {{*column, sql::value(summary)},
                                   {"summary_language", sql::value(language)},
                                   {"summary_updated_at", sql::value(now)},
                                   {"has_summary", sql::value(true)}};
            auto existing = historyEntryById(db, historyId, userId);
            if (existing && !existing->summaryCreatedAt) {
                change.emplace_back("summary_created_at", sql::value(now));
            }
            const int changed = SqlWriter::update(db, DatabaseSchema::historyEntries(), change,
                                                  "id = ? AND user_id = ?",
                                                  {sql::value(historyId), sql::value(userId)});
            if (changed == 0) {
                return std::nullopt;
            }
            return historyEntryById(db, historyId, userId);
        });
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<HistoryEntry>> AppDatabase::getHistoryEntriesWithSummary(QString userId) {
    return run<std::vector<HistoryEntry>>([userId](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT * FROM history_entries WHERE user_id = ? AND "
                                    "has_summary = 1 ORDER BY start_time DESC");
        sql::bind(query, 1, userId);
        return historyList(query);
    });
}

QCoro::Task<bool> AppDatabase::deleteSummary(QString userId, qint64 historyId, QString type) {
    const auto column = summaryColumn(type);
    if (!column) {
        co_return false;
    }
    auto task = run<bool>([=](SQLite::Database& db) {
        const int changed = SqlWriter::update(
            db, DatabaseSchema::historyEntries(), {{*column, SqlValue(nullptr)}},
            "id = ? AND user_id = ?", {sql::value(historyId), sql::value(userId)});
        if (changed > 0) {
            auto entry = historyEntryById(db, historyId, userId);
            if (entry && !entry->aiSummaryBasic && !entry->aiSummaryDetailed &&
                !entry->aiSummaryKeywords) {
                SqlWriter::update(db, DatabaseSchema::historyEntries(),
                                  {{"has_summary", sql::value(false)}}, "id = ? AND user_id = ?",
                                  {sql::value(historyId), sql::value(userId)});
            }
        }
        return changed > 0;
    });
    co_return co_await std::move(task);
}
