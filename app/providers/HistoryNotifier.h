#pragma once

#include "app/core/repositories/HistoryRepository.h"
#include "app/models/HistoryState.h"
#include "toolkit/async/LifetimeGuard.h"
#include "toolkit/state/Ref.h"
#include "toolkit/state/StateNotifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>

#include <array>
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
    HistoryNotifier(toolkit::state::Ref ref, std::shared_ptr<HistoryRepository> repository,
                    std::function<QDateTime()> clock);

    QCoro::Task<void> setActiveFilter(HistoryFilterType filter,
                                      std::optional<QDateTime> customStart = std::nullopt,
                                      std::optional<QDateTime> customEnd = std::nullopt);
    void searchEntries(const QString& query);
    void clearSearch();
    QCoro::Task<void> toggleFavorite(qint64 id);
    QCoro::Task<void> deleteHistory(qint64 id);

private:
    void handleAuthChange();
    QCoro::Task<void> recoverAndLoad(QString userId);
    QCoro::Task<std::vector<HistoryEntry>> query(QString userId, HistoryFilterType filter,
                                                 std::optional<QDateTime> customStart,
                                                 std::optional<QDateTime> customEnd);
    // The state reset for another (or no) user, keeping the active filter.
    HistoryState resetKeepingFilter() const;
    bool stillFor(const toolkit::LifetimeGuard::Token& alive, const QString& userId) const;
    void indexForSearch(const std::vector<HistoryEntry>& entries);
    bool matches(const HistoryEntry& entry, const QString& query) const;
    void onDisposed() override { m_guard.expire(); }

    toolkit::state::Ref m_ref;
    std::shared_ptr<HistoryRepository> m_repository;
    std::function<QDateTime()> m_clock;
    std::optional<QString> m_userId;
    qint64 m_loadGeneration = 0;
    // The lower-cased previews and full texts of the loaded entries, by id, made once per load
    // so that a keystroke compares without lower-casing thousands of texts again.
    QHash<qint64, std::array<QString, 4>> m_searchTexts;
    toolkit::LifetimeGuard m_guard;
};
