#pragma once

#include "app/models/HistoryEntry.h"
#include "app/models/HistoryFilterType.h"
#include "app/models/SharedList.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// What the history list shows: the last load for the active filter (`allEntries`) and the part
// of it the search lets through (`entries`). Never changed in place: every change builds a new
// one; the two lists are shared between copies, so a copy costs no entries.
struct HistoryState {
    SharedList<HistoryEntry> entries;
    bool isLoading = false;
    std::optional<QString> error;
    HistoryFilterType activeFilter = HistoryFilterType::all;
    // Local date-times; the range of the custom filter.
    std::optional<QDateTime> customStartDate;
    std::optional<QDateTime> customEndDate;
    // Trimmed and lower-cased; empty when there is no search.
    QString searchQuery;
    bool isSearchMode = false;
    SharedList<HistoryEntry> allEntries;

    // A field left unset keeps its value; nothing can be cleared through it.
    struct Changes {
        std::optional<SharedList<HistoryEntry>> entries = std::nullopt;
        std::optional<bool> isLoading = std::nullopt;
        std::optional<QString> error = std::nullopt;
        std::optional<HistoryFilterType> activeFilter = std::nullopt;
        std::optional<QDateTime> customStartDate = std::nullopt;
        std::optional<QDateTime> customEndDate = std::nullopt;
        std::optional<QString> searchQuery = std::nullopt;
        std::optional<bool> isSearchMode = std::nullopt;
        std::optional<SharedList<HistoryEntry>> allEntries = std::nullopt;
    };
    HistoryState copyWith(Changes changes) const;

    friend bool operator==(const HistoryState&, const HistoryState&) = default;
};
