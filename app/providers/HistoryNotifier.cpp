/*
 * Keeps one user's history list in step with the sign-in state, the chosen filter and the search
 * text. A status event starts the recovery and then a load, which asks the repository for a short
 * first page and, if that page is full, for the whole list. allEntries holds what was loaded and
 * entries what is on display; a search narrows the first into the second. Before a wait the
 * methods note a lifetime token and mostly the user id, and loads and index builds also a running
 * number, so that late results can be told apart and dropped.
 */
#include "app/providers/HistoryNotifier.h"

#include "app/core/AppLogging.h"
#include "app/core/HistoryDateRange.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/CaptionSessionProviders.h"
#include "toolkit/async/SharedFuture.h"

#include <QCoroFuture>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>

namespace {

const QString kNotSignedInFavorite = QStringLiteral("User not logged in. Cannot toggle favorite.");
const QString kFavoriteNotFound = QStringLiteral("Entry not found to toggle favorite");
const QString kNotSignedInDelete = QStringLiteral("User not logged in. Cannot delete history.");
const QString kCustomRangeUnset = QStringLiteral("自定义日期范围未正确设置");

// QDateTime counts milliseconds and the instant is made from microseconds, so 1500 ms becomes
// 1500000.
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
    // Takes up a user who is already signed in at construction, without waiting for a status
    // event.
    handleAuthChange();
}

// Starts from a default state, so the lists, the search, the error and the custom dates are
// dropped as well.
HistoryState HistoryNotifier::resetKeepingFilter() const {
    HistoryState reset;
    reset.activeFilter = state().activeFilter;
    return reset;
}

bool HistoryNotifier::stillFor(const toolkit::LifetimeGuard::Token& alive,
                               const QString& userId) const {
    return alive && mounted() && m_userId == userId;
}

// An event that leaves the user id as it was skips the reset, so the list stays on display while
// the recovery and the load run again.
void HistoryNotifier::handleAuthChange() {
    const std::shared_ptr<AuthStateNotifier> auth = m_ref.notifierPtr(authStateNotifierProvider);
    const std::optional<QString> userId = auth ? auth->userId() : std::nullopt;
    if (userId != m_userId) {
        // A load of the previous user can never land.
        ++m_loadGeneration;
        setState(resetKeepingFilter());
    }
    // Must be set before the load starts: recoverAndLoad compares it after its wait, and
    // setActiveFilter reads it to decide whether there is anything to load.
    m_userId = userId;
    if (userId) {
        qCDebug(lcHistoryService).noquote()
            << QStringLiteral("HistoryNotifier: User authenticated with ID: %1. Loading history.")
                   .arg(*userId);
        // Nobody waits for this task. A failed recovery is logged and a failed query becomes the
        // state's error.
        toolkit::SharedFuture<void>::fromTask(recoverAndLoad(*userId));
        return;
    }
    qCDebug(lcHistoryService) << "HistoryNotifier: User unauthenticated. Clearing history.";
    HistoryState reset = resetKeepingFilter();
    // Dates chosen while nobody was signed in survive a further signed-out event. When a user has
    // just left, the reset above has already dropped them.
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
        // The list is loaded even so; the next status event tries the recovery again.
        qCWarning(lcHistoryService) << "HistoryNotifier: recovery failed:" << failure.what();
    }
    // The token is tested first because stillFor is itself a call on this object, which may be
    // gone after the wait. The same order is needed after the other waits.
    if (!alive || !stillFor(alive, userId)) {
        co_return;
    }
    // Read after the wait, so that a filter chosen during the recovery is the one loaded.
    const HistoryState current = state();
    auto load =
        setActiveFilter(current.activeFilter, current.customStartDate, current.customEndDate);
    co_await std::move(load);
}

QCoro::Task<void> HistoryNotifier::setActiveFilter(HistoryFilterType filter,
                                                   std::optional<QDateTime> customStart,
                                                   std::optional<QDateTime> customEnd) {
    // Makes earlier loads stale: if load 4 resumes while the counter is at 5, it writes nothing.
    // The number is taken before the first wait, so the newest call wins whatever the order in
    // which the queries end.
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
    // A copy, since m_userId may change during the waits; stillFor compares the two afterwards.
    const QString userId = *m_userId;
    const toolkit::LifetimeGuard::Token alive = m_guard.token();
    // A single date counts as missing even when the state holds the other one, because the stored
    // range is filled in only when the call names neither.
    const bool rangeMissing = filter == HistoryFilterType::custom && !(customStart && customEnd);
    // Formed once per load, so the first page and the whole list cover the same range even if
    // midnight passes between the two queries.
    const auto range = HistoryDateRange::forFilter(filter, m_clock(), customStart, customEnd);
    std::vector<HistoryEntry> entries;
    std::optional<QString> failure;
    try {
        // The first entries alone come back at once, so that the list shows while the whole
        // of a long history is read.
        auto page = query(userId, filter, range, kFirstPage);
        entries = co_await std::move(page);
        // An outdated load stops here and saves the second, unlimited query.
        if (!alive || !stillFor(alive, userId) || load != m_loadGeneration) {
            co_return;
        }
        // A page that is not full is already the whole result: 47 entries end the load here, while
        // exactly 48 may have more behind them and lead to a second query without a limit.
        if (entries.size() == std::size_t(kFirstPage)) {
            showFirstPage(std::move(entries));
            auto whole = query(userId, filter, range, std::nullopt);
            entries = co_await std::move(whole);
        }
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    // Checked again because a second wait may have passed, and because an exception jumps over the
    // check inside the try block.
    if (!alive || !stillFor(alive, userId) || load != m_loadGeneration) {
        co_return;
    }
    if (failure) {
        // The lists are left alone: after a failed reload the old entries stay, and after a failed
        // second query the first page stays, each beside the error.
        setState(state().copyWith({.isLoading = false, .error = failure}));
        co_return;
    }
    const SharedList<HistoryEntry> list(std::move(entries));
    HistoryState::Changes loaded{.entries = list, .isLoading = false, .allEntries = list};
    // The entries are still shown, with the error beside them.
    if (rangeMissing) {
        loaded.error = kCustomRangeUnset;
    }
    // The texts of a listed entry may have changed since the last load: its index goes.
    m_searchIndex.reset();
    toolkit::SharedFuture<void>::fromTask(indexForSearch(list));
    setState(state().copyWith(std::move(loaded)));
    // The new state lists all entries, so a search in progress has to be applied again or its text
    // would stand above an unfiltered list.
    if (!state().searchQuery.isEmpty()) {
        searchEntries(state().searchQuery);
    }
}

void HistoryNotifier::showFirstPage(std::vector<HistoryEntry> entries) {
    // A reload of the list on display (a token refresh, a retry) that starts with the same
    // entries keeps it whole until the new one lands, as the list's place on screen does.
    const SharedList<HistoryEntry>& shown = state().allEntries;
    // Only ids are compared. An entry whose text or flag changed still counts as the same here and
    // is brought up to date when the whole list lands.
    const auto sameEntry = [](const HistoryEntry& a, const HistoryEntry& b) {
        return a.id == b.id;
    };
    // The size test comes first because this form of std::equal would read past the end of a
    // shorter shown list. With 200 entries shown and the same 48 ids in front, the 200 stay;
    // replacing them would cut the list to 48 for a moment.
    if (shown.size() >= entries.size() &&
        std::equal(entries.begin(), entries.end(), shown.begin(), sameEntry)) {
        return;
    }
    // Still loading: the lists hold the first entries until the whole result replaces them.
    const SharedList<HistoryEntry> page(std::move(entries));
    // An index belongs to the list it was built from. Raising the build number also keeps a build
    // still on its pool thread from being installed for this page.
    m_searchIndex.reset();
    ++m_indexBuild;
    setState(state().copyWith({.entries = page, .allEntries = page}));
    if (!state().searchQuery.isEmpty()) {
        searchEntries(state().searchQuery);
    }
}

QCoro::Task<std::vector<HistoryEntry>> HistoryNotifier::query(QString userId,
                                                              HistoryFilterType filter,
                                                              std::optional<HistoryDateRange> range,
                                                              std::optional<int> limit) {
    // The local pointer keeps the repository alive until the query ends, even if the notifier goes
    // first.
    const std::shared_ptr<HistoryRepository> repository = m_repository;
    // Favourites are decided before the range, so a range has no effect on them.
    if (filter == HistoryFilterType::favorites) {
        auto favorites = repository->fetchFavoriteEntries(userId, limit);
        co_return co_await std::move(favorites);
    }
    if (!range) {
        auto all = repository->fetchAllEntries(userId, limit);
        co_return co_await std::move(all);
    }
    auto ranged = repository->fetchEntriesByDateRange(userId, historyInstant(range->start),
                                                      historyInstant(range->end), limit);
    co_return co_await std::move(ranged);
}

void HistoryNotifier::searchEntries(const QString& query) {
    // The state keeps this form too: " Tea " is searched for and stored as "tea", and a query of
    // blanks alone ends the search.
    const QString normalised = query.trimmed().toLower();
    if (normalised.isEmpty()) {
        clearSearch();
        return;
    }
    const HistorySearchIndex unindexed;
    const HistorySearchIndex& index = m_searchIndex ? *m_searchIndex : unindexed;
    // Each search starts from the whole loaded list, so going from "teapot" back to "tea" brings
    // back entries the longer text had left out.
    const SharedList<HistoryEntry>& all = state().allEntries;
    setState(state().copyWith(
        {.entries = SharedList<HistoryEntry>::picked(all, index.filter(all, normalised)),
         .searchQuery = normalised,
         .isSearchMode = true}));
}

QCoro::Task<void> HistoryNotifier::indexForSearch(SharedList<HistoryEntry> entries) {
    const toolkit::LifetimeGuard::Token alive = m_guard.token();
    const qint64 build = ++m_indexBuild;
    auto promise = std::make_shared<QPromise<std::shared_ptr<const HistorySearchIndex>>>();
    QFuture<std::shared_ptr<const HistorySearchIndex>> built = promise->future();
    promise->start();
    // The pool thread touches only the promise and its own handle on the entries, never this
    // object, which may be gone before the build ends. The member is set after the wait below.
    QThreadPool::globalInstance()->start([promise, entries] {
        promise->addResult(std::make_shared<const HistorySearchIndex>(entries));
        promise->finish();
    });
    std::shared_ptr<const HistorySearchIndex> index = co_await built;
    // Only the index of the newest load.
    if (alive && build == m_indexBuild) {
        m_searchIndex = std::move(index);
    }
}

// Puts the loaded list back on display without a new query.
void HistoryNotifier::clearSearch() {
    setState(state().copyWith(
        {.entries = state().allEntries, .searchQuery = QString(), .isSearchMode = false}));
}

// Shows the flipped flag at once, then takes over the entry the repository returns or, on failure,
// reloads the list.
QCoro::Task<void> HistoryNotifier::toggleFavorite(qint64 id) {
    if (!m_userId) {
        setState(state().copyWith({.error = kNotSignedInFavorite}));
        co_return;
    }
    // Looks only among the entries on display, so an id the current search hides is reported as
    // not found.
    std::vector<HistoryEntry> shown = state().entries.toVector();
    const auto found = std::find_if(shown.begin(), shown.end(),
                                    [id](const HistoryEntry& entry) { return entry.id == id; });
    if (found == shown.end()) {
        setState(state().copyWith({.isLoading = false, .error = kFavoriteNotFound}));
        co_return;
    }
    HistoryEntry::Changes flipped;
    flipped.isFavorite = !found->isFavorite;
    *found = found->copyWith(flipped);
    // Only the displayed list is flipped ahead of the answer; allEntries waits for the stored
    // entry.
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
        // Must follow the start of the reload: setActiveFilter clears the error before its first
        // wait and would wipe a message set earlier.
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
    // Both lists are read afresh, as a load or a search may have replaced them during the wait; if
    // the id is no longer there, nothing changes. Under the favourites filter an entry that lost
    // its flag stays listed until the next load.
    HistoryState next = state().copyWith({.entries = replaced(state().entries.toVector()),
                                          .isLoading = false,
                                          .allEntries = replaced(state().allEntries.toVector())});
    next.error.reset();
    setState(std::move(next));
}

// Unlike the favourite flag, the entry stays on display until the repository has deleted it, so a
// failure has nothing to put back.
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
    // Works on a copy of each list; an id that is not in it leaves the list as it was.
    const auto without = [id](std::vector<HistoryEntry> list) {
        std::erase_if(list, [id](const HistoryEntry& entry) { return entry.id == id; });
        return list;
    };
    setState(state().copyWith({.entries = without(state().entries.toVector()),
                               .isLoading = false,
                               .allEntries = without(state().allEntries.toVector())}));
}
