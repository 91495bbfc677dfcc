#pragma once

#include "app/core/HistoryDateRange.h"
#include "app/core/HistorySearchIndex.h"
#include "app/core/repositories/HistoryRepository.h"
#include "app/models/HistoryState.h"
#include "toolkit/async/LifetimeGuard.h"
#include "toolkit/state/Ref.h"
#include "toolkit/state/StateNotifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>

// The signed-in user's history list: loads it by filter, narrows it by a search, flips the
// favourite flag and deletes entries. It follows the sign-in state and finishes the user's
// interrupted sessions before the first load. Operations never fail to the caller: a failure
// becomes the state's error. A result is dropped when the notifier is gone, the user changed
// or (for loads) a newer load started.
class HistoryNotifier : public toolkit::state::StateNotifier<HistoryState> {
public:
    // Entries read ahead of the rest of a load: a few screens of cards.
    static constexpr int kFirstPage = 48;

    HistoryNotifier(toolkit::state::Ref ref, std::shared_ptr<HistoryRepository> repository,
                    std::function<QDateTime()> clock);

    QCoro::Task<void> setActiveFilter(HistoryFilterType filter,
                                      std::optional<QDateTime> customStart = std::nullopt,
                                      std::optional<QDateTime> customEnd = std::nullopt);
    void searchEntries(const QString& query);
    void clearSearch();
    QCoro::Task<void> toggleFavorite(qint64 id);
    QCoro::Task<void> deleteHistory(qint64 id);
    // Whether the search index of the loaded list is built (until then a search compares each
    // entry's texts).
    bool searchIndexed() const { return m_searchIndex != nullptr; }

private:
    void handleAuthChange();
    QCoro::Task<void> recoverAndLoad(QString userId);
    // The entries of a filter: those of `range` when it is set, else every (or every
    // favourite) entry; with a limit only the first ones.
    QCoro::Task<std::vector<HistoryEntry>> query(QString userId, HistoryFilterType filter,
                                                 std::optional<HistoryDateRange> range,
                                                 std::optional<int> limit);
    void showFirstPage(std::vector<HistoryEntry> entries);
    // The state reset for another (or no) user, keeping the active filter.
    HistoryState resetKeepingFilter() const;
    bool stillFor(const toolkit::LifetimeGuard::Token& alive, const QString& userId) const;
    // Builds the search index of a landed load on a pool thread; until it is there a search
    // compares the texts directly.
    QCoro::Task<void> indexForSearch(SharedList<HistoryEntry> entries);
    void onDisposed() override { m_guard.expire(); }

    toolkit::state::Ref m_ref;
    std::shared_ptr<HistoryRepository> m_repository;
    std::function<QDateTime()> m_clock;
    std::optional<QString> m_userId;
    qint64 m_loadGeneration = 0;
    // The index of the last load's entries (none while it is built) and the number of indexes
    // started.
    std::shared_ptr<const HistorySearchIndex> m_searchIndex;
    qint64 m_indexBuild = 0;
    toolkit::LifetimeGuard m_guard;
};
