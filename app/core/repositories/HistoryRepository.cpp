/*
 * Reads, flags and deletes one user's rows of history_entries, each operation being a job handed
 * to the shared AppDatabase. The three list methods follow one pattern: bind the user, bind the
 * limit last, and let the row reader turn the result into entries. Deleting also reaches into the
 * caption tables, because a caption session can point at a history entry. Lookups by id also match
 * on the user, so another user's id behaves like one that does not exist.
 */
#include "app/core/repositories/HistoryRepository.h"

#include "app/core/database/RowReader.h"
#include "app/core/database/SqlValue.h"

#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <stdexcept>

namespace {

std::vector<HistoryEntry> list(SQLite::Statement& query) {
    return RowReader::historyEntries(query);
}

// Rounds down, also before the epoch: an instant 1.5 ms before it gives -2, where a plain cast
// would cut towards zero and give -1.
qint64 floorMilliseconds(Instant instant) {
    return std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
}

// SQLite reads a negative limit as none.
qint64 rowLimit(std::optional<int> limit) {
    // Only an unset limit becomes -1; a limit of 0 goes through as it is and gives an empty list.
    return limit.value_or(-1);
}

// Builds the inside of an IN list: a count of 3 gives "?, ?, ?", and 0 gives an empty text. Only
// the marks enter the SQL; the ids themselves are bound afterwards.
std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += i ? ", ?" : "?";
    }
    return text;
}

} // namespace

HistoryRepository::HistoryRepository(std::shared_ptr<AppDatabase> database)
    : m_database(std::move(database)) {}

QCoro::Task<std::vector<HistoryEntry>>
HistoryRepository::fetchAllEntries(QString userId, std::optional<int> limit) {
    // The method hands back the task without awaiting it, so its parameters end with the call; the
    // job therefore captures copies, not references.
    return m_database->run<std::vector<HistoryEntry>>([userId, limit](SQLite::Database& db) {
        SQLite::Statement query(
            db, "SELECT * FROM history_entries WHERE user_id = ? ORDER BY start_time DESC LIMIT ?");
        sql::bind(query, 1, userId);
        sql::bind(query, 2, rowLimit(limit));
        return list(query);
    });
}

QCoro::Task<std::vector<HistoryEntry>>
HistoryRepository::fetchFavoriteEntries(QString userId, std::optional<int> limit) {
    return m_database->run<std::vector<HistoryEntry>>([userId, limit](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT * FROM history_entries WHERE user_id = ? AND "
                                    "is_favorite = 1 ORDER BY start_time DESC LIMIT ?");
        sql::bind(query, 1, userId);
        sql::bind(query, 2, rowLimit(limit));
        return list(query);
    });
}

QCoro::Task<std::vector<HistoryEntry>>
HistoryRepository::fetchEntriesByDateRange(QString userId, Instant start, Instant end,
                                           std::optional<int> limit) {
    // Both bounds are floored, so a start or end of 10.9 ms becomes 10 and a row stored at 10 is
    // included by either.
    const qint64 from = floorMilliseconds(start);
    const qint64 to = floorMilliseconds(end);
    return m_database->run<std::vector<HistoryEntry>>([=](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT * FROM history_entries WHERE user_id = ? AND "
                                    "start_time BETWEEN ? AND ? ORDER BY start_time DESC LIMIT ?");
        sql::bind(query, 1, userId);
        sql::bind(query, 2, from);
        sql::bind(query, 3, to);
        sql::bind(query, 4, rowLimit(limit));
        return list(query);
    });
}

QCoro::Task<HistoryEntry> HistoryRepository::toggleFavoriteStatus(QString userId, qint64 id) {
    // The read and the write run in one job, so no other statement comes between them.
    return m_database->run<HistoryEntry>([=](SQLite::Database& db) {
        auto entry = AppDatabase::historyEntryById(db, id, userId);
        if (!entry) {
            throw std::runtime_error(
                QStringLiteral("History entry with id %1 for user %2 not found.")
                    .arg(id)
                    .arg(userId)
                    .toStdString());
        }
        SQLite::Statement update(
            db, "UPDATE history_entries SET is_favorite = ? WHERE id = ? AND user_id = ?");
        sql::bind(update, 1, qint64(entry->isFavorite ? 0 : 1));
        sql::bind(update, 2, id);
        sql::bind(update, 3, userId);
        update.exec();
        HistoryEntry::Changes flipped;
        // The answer is built from the row read above with the flag changed, so it matches the
        // update without a second read.
        flipped.isFavorite = !entry->isFavorite;
        return entry->copyWith(flipped);
    });
}

QCoro::Task<void> HistoryRepository::deleteEntry(QString userId, qint64 id) {
    // A single id takes the same path as many, so its linked caption sessions and segments go with
    // it.
    return deleteMultipleEntries(std::move(userId), {id});
}

QCoro::Task<void> HistoryRepository::deleteMultipleEntries(QString userId,
                                                           std::vector<qint64> ids) {
    return m_database->transaction<void>([=](SQLite::Database& db) {
        if (ids.empty()) {
            return;
        }
        const std::string idList = placeholders(ids.size());
        SQLite::Statement sessions(db, "SELECT session_key FROM caption_sessions WHERE user_id = ? "
                                       "AND history_entry_id IN (" +
                                           idList + ")");
        sql::bind(sessions, 1, userId);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // The user takes parameter 1, so the ids start at 2: three ids fill parameters 2, 3
            // and 4.
            sql::bind(sessions, static_cast<int>(i + 2), ids[i]);
        }
        // The keys are collected before the first delete, so the query is not still stepping
        // through caption_sessions while rows are removed from it.
        std::vector<std::string> keys;
        while (sessions.executeStep()) {
            keys.push_back(sessions.getColumn(0).getString());
        }
        for (const auto& key : keys) {
            // This delete has no user condition; it relies on the key having come from the query
            // above, which is limited to the user's sessions.
            SQLite::Statement segments(db, "DELETE FROM caption_segments WHERE session_key = ?");
            segments.bind(1, key);
            segments.exec();
            SQLite::Statement session(
                db, "DELETE FROM caption_sessions WHERE user_id = ? AND session_key = ?");
            sql::bind(session, 1, userId);
            session.bind(2, key);
            session.exec();
        }
        // An id that is missing or belongs to another user matches nothing here and is passed over
        // without an error.
        SQLite::Statement entries(db, "DELETE FROM history_entries WHERE user_id = ? AND id IN (" +
                                          idList + ")");
        sql::bind(entries, 1, userId);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            sql::bind(entries, static_cast<int>(i + 2), ids[i]);
        }
        entries.exec();
    });
}
