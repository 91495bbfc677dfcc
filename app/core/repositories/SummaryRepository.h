#pragma once

#include "app/core/database/AppDatabase.h"
#include "app/models/HistoryEntry.h"
#include "app/models/SummaryType.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The AI summaries stored with a history entry. Every failure comes out as a
// SummaryRepositoryException with a fixed Chinese prefix.
class SummaryRepository {
public:
    explicit SummaryRepository(std::shared_ptr<AppDatabase> database);

    QCoro::Task<std::optional<HistoryEntry>> saveSummary(qint64 historyId, QString summary,
                                                         SummaryType type, QString userId,
                                                         std::optional<QString> language = {});
    // A save without a language (which clears the stored one).
    QCoro::Task<std::optional<HistoryEntry>> updateSummary(qint64 historyId, QString summary,
                                                           SummaryType type, QString userId);
    QCoro::Task<bool> deleteSummary(qint64 historyId, SummaryType type, QString userId);
    QCoro::Task<std::vector<HistoryEntry>> getHistoryEntriesWithSummary(QString userId);

private:
    std::shared_ptr<AppDatabase> m_database;
};
