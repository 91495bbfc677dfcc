/*
 * Builds a changed history state by choosing, field by field, between the given value and the
 * current one.
 */
#include "app/models/HistoryState.h"

namespace {

template <typename T> T keptOr(std::optional<T>& given, const T& current) {
    return given ? std::move(*given) : current;
}

// Serves fields that are optional themselves. An unset change keeps the current value, so an error
// once set stays through copyWith.
template <typename T>
std::optional<T> keptOr(std::optional<T>& given, const std::optional<T>& current) {
    return given ? std::move(given) : current;
}

} // namespace

// Takes the changes by value so that keptOr can move out of them. next starts from defaults, so a
// field without a line here would be reset.
HistoryState HistoryState::copyWith(Changes changes) const {
    HistoryState next;
    next.entries = keptOr(changes.entries, entries);
    next.isLoading = keptOr(changes.isLoading, isLoading);
    next.error = keptOr(changes.error, error);
    next.activeFilter = keptOr(changes.activeFilter, activeFilter);
    next.customStartDate = keptOr(changes.customStartDate, customStartDate);
    next.customEndDate = keptOr(changes.customEndDate, customEndDate);
    next.searchQuery = keptOr(changes.searchQuery, searchQuery);
    next.isSearchMode = keptOr(changes.isSearchMode, isSearchMode);
    next.allEntries = keptOr(changes.allEntries, allEntries);
    return next;
}
