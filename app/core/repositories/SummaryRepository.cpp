/*
 * Passes summary calls on to the database and turns what they throw into one exception type. Each
 * method first starts the database task as a named local, then awaits it inside a try block, where
 * a failure of the task surfaces. The result goes back unchanged, so an empty optional or a false
 * is an answer for the caller to check and not an error. The update path runs through the save
 * path, so its errors are wrapped twice.
 */
#include "app/core/repositories/SummaryRepository.h"

#include "app/core/repositories/SummaryRepositoryException.h"

namespace {

// Keeps the class prefix of a nested exception, so a failed update reads as the update prefix,
// then "SummaryRepositoryException: ", the save prefix and the cause.
QString textOf(const std::exception& error) {
    if (const auto* wrapped = dynamic_cast<const SummaryRepositoryException*>(&error)) {
        return wrapped->toString();
    }
    return QString::fromUtf8(error.what());
}

} // namespace

SummaryRepository::SummaryRepository(std::shared_ptr<AppDatabase> database)
    : m_database(std::move(database)) {}

// The strings are taken by value so that the coroutine holds its own copies while it is suspended.
QCoro::Task<std::optional<HistoryEntry>>
SummaryRepository::saveSummary(qint64 historyId, QString summary, SummaryType type, QString userId,
                               std::optional<QString> language) {
    // Every awaited task is a named local: temporaries inside an awaited expression are not
    // safe with this compiler's coroutines.
    auto task =
        m_database->saveSummary(userId, historyId, summaryTypeWireName(type), summary, language);
    try {
        // The co_await has to stay inside the try: returning the task itself would let its
        // exception reach the caller unwrapped.
        co_return co_await std::move(task);
    } catch (const std::exception& error) {
        throw SummaryRepositoryException(QStringLiteral("保存总结失败: ") + textOf(error));
    }
}

QCoro::Task<std::optional<HistoryEntry>> SummaryRepository::updateSummary(qint64 historyId,
                                                                          QString summary,
                                                                          SummaryType type,
                                                                          QString userId) {
    // Goes through saveSummary() and not straight to the database; nullopt is what drops the
    // stored language.
    auto task = saveSummary(historyId, summary, type, userId, std::nullopt);
    try {
        co_return co_await std::move(task);
    } catch (const std::exception& error) {
        throw SummaryRepositoryException(QStringLiteral("更新总结失败: ") + textOf(error));
    }
}

QCoro::Task<bool> SummaryRepository::deleteSummary(qint64 historyId, SummaryType type,
                                                   QString userId) {
    auto task = m_database->deleteSummary(userId, historyId, summaryTypeWireName(type));
    try {
        co_return co_await std::move(task);
    } catch (const std::exception& error) {
        throw SummaryRepositoryException(QStringLiteral("删除总结失败: ") + textOf(error));
    }
}

QCoro::Task<std::vector<HistoryEntry>>
SummaryRepository::getHistoryEntriesWithSummary(QString userId) {
    auto task = m_database->getHistoryEntriesWithSummary(userId);
    try {
        co_return co_await std::move(task);
    } catch (const std::exception& error) {
        throw SummaryRepositoryException(QStringLiteral("获取有总结的历史记录失败: ") +
                                         textOf(error));
    }
}
