#pragma once

#include "app/core/database/AppDatabase.h"
#include "app/core/time/Iso8601.h"
#include "app/models/HistoryEntry.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The saved sessions of one user: lists (newest start first), the favourite flag and
// deletion together with the sessions' caption data. Errors reach the caller.
class HistoryRepository {
public:
    explicit HistoryRepository(std::shared_ptr<AppDatabase> database);

    // Each list, given a limit, answers only its first `limit` entries.
    QCoro::Task<std::vector<HistoryEntry>> fetchAllEntries(QString userId,
                                                           std::optional<int> limit = {});
    QCoro::Task<std::vector<HistoryEntry>> fetchFavoriteEntries(QString userId,
                                                                std::optional<int> limit = {});
    // Entries whose start lies in [start, end], both ends included.
    QCoro::Task<std::vector<HistoryEntry>> fetchEntriesByDateRange(QString userId, Instant start,
                                                                   Instant end,
                                                                   std::optional<int> limit = {});
    // Answers the entry with its favourite flag flipped; throws when the user has no such entry.
    QCoro::Task<HistoryEntry> toggleFavoriteStatus(QString userId, qint64 id);
    QCoro::Task<void> deleteEntry(QString userId, qint64 id);
    // One transaction: the linked sessions' segments, the sessions, then the entries.
    QCoro::Task<void> deleteMultipleEntries(QString userId, std::vector<qint64> ids);

private:
    std::shared_ptr<AppDatabase> m_database;
};
