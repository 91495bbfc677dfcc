#pragma once

#include "app/models/HistoryFilterType.h"

#include <QDateTime>

#include <optional>

// The local-time span a history filter lists, both ends included.
struct HistoryDateRange {
    QDateTime start;
    QDateTime end;

    // The span of `filter` at `now` (local time). None for the filters that are no span (all,
    // favourites) and for a custom filter without both dates. The custom end is widened to the
    // end of its day: the range picker gives days at midnight, and the last picked day's later
    // sessions belong to the range.
    static std::optional<HistoryDateRange> forFilter(HistoryFilterType filter, const QDateTime& now,
                                                     const std::optional<QDateTime>& customStart,
                                                     const std::optional<QDateTime>& customEnd);
};
