#include "app/providers/HistoryNotifier.h"

#include "app/core/AppLogging.h"
#include "app/core/HistoryDateRange.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/CaptionSessionProviders.h"
#include "toolkit/async/SharedFuture.h"

#include <algorithm>

namespace {

const QString kNotSignedInFavorite = QStringLiteral("User not logged in. Cannot toggle favorite.");
const QString kFavoriteNotFound = QStringLiteral("Entry not found to toggle favorite");
const QString kNotSignedInDelete = QStringLiteral("User not logged in. Cannot delete history.");
const QString kCustomRangeUnset = QStringLiteral("自定义日期范围未正确设置");

Instant historyInstant(const QDateTime& time) {
    return Iso8601::fromMicroseconds(time.toMSecsSinceEpoch() * 1000);
}

QString failureText(const std::exception& failure) {
    return QString::fromUtf8(failure.what());
}

} // namespace

HistoryNotifier::HistoryNotifier(toolkit::state::Ref ref,
                                 std::shared_ptr<HistoryRepository> repository,
                                 std::function<QDateTime()> clock)
    : StateNotifier(HistoryState{})
    , m_ref(ref)
    , m_repository(std::move(repository))
    , m_clock(std::move(clock)) {
    ref.listen(authStatusProvider, [this](const AuthStatus&) { handleAuthChange(); });
    handleAuthChange();
}

HistoryState HistoryNotifier::resetKeepingFilter() const {
    HistoryState reset;
    reset.activeFilter = state().activeFilter;
    return reset;
}

bool HistoryNotifier::stillFor(const toolkit::LifetimeGuard::Token& alive,
                               const QString& userId) const {
    return alive && mounted() && m_userId == userId;
}

void HistoryNotifier::handleAuthChange() {
    const std::shared_ptr<AuthStateNotifier> auth = m_ref.notifierPtr(authStateNotifierProvider);
    const std::optional<QString> userId = auth ? auth->userId() : std::nullopt;
    if (userId != m_userId) {
        // A load of the previous user can never land.
        ++m_loadGeneration;
        setState(resetKeepingFilter());
    }
    m_userId = userId;
    if (userId) {
        qCDebug(lcHistoryService).noquote()
            << QStringLiteral("HistoryNotifier: User authenticated with ID: %1. Loading history.")
                   .arg(*userId);
        toolkit::SharedFuture<void>::fromTask(recoverAndLoad(*userId));
        return;
    }
    qCDebug(lcHistoryService) << "HistoryNotifier: User unauthenticated. Clearing history.";
    HistoryState reset = resetKeepingFilter();
    reset.customStartDate = state().customStartDate;
    reset.customEndDate = state().customEndDate;
    setState(std::move(reset));
}

QCoro::Task<void> HistoryNotifier::recoverAndLoad(QString userId) {
    const toolkit::LifetimeGuard::Token alive = m_guard.token();
    try {
        // Sessions a crash left open are closed first, so that they are listed.
        auto recovery = recoverCaptionSessions(m_ref.container(), userId);
        co_await std::move(recovery);
    } catch (const std::exception& failure) {
        qCWarning(lcHistoryService) << "HistoryNotifier: recovery failed:" << failure.what();
    }
    if (!alive || !stillFor(alive, userId)) {
        co_return;
    }
    const HistoryState current = state();
    auto load =
        setActiveFilter(current.activeFilter, current.customStartDate, current.customEndDate);
    co_await std::move(load);
}

QCoro::Task<void> HistoryNotifier::setActiveFilter(HistoryFilterType filter,
                                                   std::optional<QDateTime> customStart,
                                                   std::optional<QDateTime> customEnd) {
    const qint64 load = ++m_loadGeneration;
    HistoryState next = state().copyWith({.isLoading = true, .activeFilter = filter});
    next.error.reset();
    if (filter == HistoryFilterType::custom) {
        // A reload that names no dates (Retry, the reload after a saved session) keeps the
        // stored range rather than falling back to every entry.
        if (!customStart && !customEnd) {
            customStart = next.customStartDate;
            customEnd = next.customEndDate;
        }
        if (customStart) {
            next.customStartDate = customStart;
        }
        if (customEnd) {
            next.customEndDate = customEnd;
        }
    }
    setState(std::move(next));
    if (!m_userId) {
        qCDebug(lcHistoryService).noquote()
            << QStringLiteral("HistoryNotifier: No user ID, skipping history load for filter: %1.")
                   .arg(historyFilterTypeText(filter));
        setState(state().copyWith({.entries = std::vector<HistoryEntry>{}, .isLoading = false}));
        co_return;
    }
    const QString userId = *m_userId;
    const toolkit::LifetimeGuard::Token alive = m_guard.token();
    const bool rangeMissing = filter == HistoryFilterType::custom && !(customStart && customEnd);
    std::vector<HistoryEntry> entries;
    std::optional<QString> failure;
    try {
        auto task = query(userId, filter, customStart, customEnd);
        entries = co_await std::move(task);
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (!alive || !stillFor(alive, userId) || load != m_loadGeneration) {
        co_return;
    }
    if (failure) {
        setState(state().copyWith({.isLoading = false, .error = failure}));
        co_return;
    }
    HistoryState::Changes loaded{.entries = entries, .isLoading = false, .allEntries = entries};
    if (rangeMissing) {
        loaded.error = kCustomRangeUnset;
    }
    indexForSearch(entries);
    setState(state().copyWith(std::move(loaded)));
    if (!state().searchQuery.isEmpty()) {
        searchEntries(state().searchQuery);
    }
}

QCoro::Task<std::vector<HistoryEntry>> HistoryNotifier::query(QString userId,
                                                              HistoryFilterType filter,
                                                              std::optional<QDateTime> customStart,
                                                              std::optional<QDateTime> customEnd) {
    const std::shared_ptr<HistoryRepository> repository = m_repository;
    if (filter == HistoryFilterType::favorites) {
        auto favorites = repository->fetchFavoriteEntries(userId);
        co_return co_await std::move(favorites);
    }
    const auto range = HistoryDateRange::forFilter(filter, m_clock(), customStart, customEnd);
    if (!range) {
        auto all = repository->fetchAllEntries(userId);
        co_return co_await std::move(all);
    }
    auto ranged = repository->fetchEntriesByDateRange(userId, historyInstant(range->start),
                                                      historyInstant(range->end));
    co_return co_await std::move(ranged);
}

void HistoryNotifier::searchEntries(const QString& query) {
    const QString normalised = query.trimmed().toLower();
    if (normalised.isEmpty()) {
        clearSearch();
        return;
    }
    std::vector<HistoryEntry> found;
    std::copy_if(state().allEntries.begin(), state().allEntries.end(), std::back_inserter(found),
                 [&](const HistoryEntry& entry) { return this->matches(entry, normalised); });
    setState(state().copyWith(
        {.entries = std::move(found), .searchQuery = normalised, .isSearchMode = true}));
}

void HistoryNotifier::indexForSearch(const std::vector<HistoryEntry>& entries) {
    m_searchTexts.clear();
    m_searchTexts.reserve(qsizetype(entries.size()));
    for (const HistoryEntry& entry : entries) {
        m_searchTexts.insert(entry.id,
                             {entry.previewOriginal.value_or(QString()).toLower(),
                              entry.previewTranslated.value_or(QString()).toLower(),
                              entry.originalText.toLower(), entry.translatedText.toLower()});
    }
}

bool HistoryNotifier::matches(const HistoryEntry& entry, const QString& query) const {
    const auto indexed = m_searchTexts.constFind(entry.id);
    if (indexed == m_searchTexts.constEnd()) {
        // Not from the last load (a favourite flip keeps the texts): lower-case it now.
        return entry.previewOriginal.value_or(QString()).toLower().contains(query) ||
               entry.previewTranslated.value_or(QString()).toLower().contains(query) ||
               entry.originalText.toLower().contains(query) ||
               entry.translatedText.toLower().contains(query);
    }
    return std::any_of(indexed->begin(), indexed->end(),
                       [&](const QString& text) { return text.contains(query); });
}

void HistoryNotifier::clearSearch() {
    setState(state().copyWith(
        {.entries = state().allEntries, .searchQuery = QString(), .isSearchMode = false}));
}

QCoro::Task<void> HistoryNotifier::toggleFavorite(qint64 id) {
    if (!m_userId) {
        setState(state().copyWith({.error = kNotSignedInFavorite}));
        co_return;
    }
    std::vector<HistoryEntry> shown = state().entries;
    const auto found = std::find_if(shown.begin(), shown.end(),
                                    [id](const HistoryEntry& entry) { return entry.id == id; });
    if (found == shown.end()) {
        setState(state().copyWith({.isLoading = false, .error = kFavoriteNotFound}));
        co_return;
    }
    HistoryEntry::Changes flipped;
    flipped.isFavorite = !found->isFavorite;
    *found = found->copyWith(flipped);
    setState(state().copyWith({.entries = std::move(shown), .isLoading = false}));

    const QString userId = *m_userId;
    const toolkit::LifetimeGuard::Token alive = m_guard.token();
    const std::shared_ptr<HistoryRepository> repository = m_repository;
    std::optional<HistoryEntry> stored;
    std::optional<QString> failure;
    try {
        auto task = repository->toggleFavoriteStatus(userId, id);
        stored = co_await std::move(task);
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (!alive || !stillFor(alive, userId)) {
        co_return;
    }
    if (failure) {
        // The reload puts the stored flag back on screen.
        const HistoryState current = state();
        toolkit::SharedFuture<void>::fromTask(
            setActiveFilter(current.activeFilter, current.customStartDate, current.customEndDate));
        setState(state().copyWith({.isLoading = false, .error = failure}));
        co_return;
    }
    const auto replaced = [&](std::vector<HistoryEntry> list) {
        for (HistoryEntry& entry : list) {
            if (entry.id == id) {
                entry = *stored;
            }
        }
        return list;
    };
    HistoryState next = state().copyWith({.entries = replaced(state().entries),
                                          .isLoading = false,
                                          .allEntries = replaced(state().allEntries)});
    next.error.reset();
    setState(std::move(next));
}

QCoro::Task<void> HistoryNotifier::deleteHistory(qint64 id) {
    setState(state().copyWith({.isLoading = true}));
    if (!m_userId) {
        setState(state().copyWith({.isLoading = false, .error = kNotSignedInDelete}));
        co_return;
    }
    const QString userId = *m_userId;
    const toolkit::LifetimeGuard::Token alive = m_guard.token();
    const std::shared_ptr<HistoryRepository> repository = m_repository;
    std::optional<QString> failure;
    try {
        auto task = repository->deleteEntry(userId, id);
        co_await std::move(task);
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (!alive || !stillFor(alive, userId)) {
        co_return;
    }
    if (failure) {
        setState(state().copyWith({.isLoading = false, .error = failure}));
        co_return;
    }
    const auto without = [id](std::vector<HistoryEntry> list) {
        std::erase_if(list, [id](const HistoryEntry& entry) { return entry.id == id; });
        return list;
    };
    setState(state().copyWith({.entries = without(state().entries),
                               .isLoading = false,
                               .allEntries = without(state().allEntries)}));
}
