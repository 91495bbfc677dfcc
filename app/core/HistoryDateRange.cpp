#include "app/core/HistoryDateRange.h"

std::optional<HistoryDateRange>
HistoryDateRange::forFilter(HistoryFilterType filter, const QDateTime& now,
                            const std::optional<QDateTime>& customStart,
                            const std::optional<QDateTime>& customEnd) {
    const QDateTime local = now.toLocalTime();
    const QDate today = local.date();
    switch (filter) {
    case HistoryFilterType::today:
        return HistoryDateRange{today.startOfDay(), local};
    case HistoryFilterType::yesterday: {
        // The calendar day before today, not the day of "24 hours ago", which misses by a day
        // next to a daylight-saving change.
        const QDate yesterday = today.addDays(-1);
        return HistoryDateRange{yesterday.startOfDay(), yesterday.endOfDay()};
    }
    case HistoryFilterType::week:
        return HistoryDateRange{today.addDays(1 - today.dayOfWeek()).startOfDay(), local};
    case HistoryFilterType::month:
        return HistoryDateRange{QDate(today.year(), today.month(), 1).startOfDay(), local};
    case HistoryFilterType::custom:
        if (customStart && customEnd) {
            return HistoryDateRange{customStart->toLocalTime(),
                                    customEnd->toLocalTime().date().endOfDay()};
        }
        return std::nullopt;
    case HistoryFilterType::all:
    case HistoryFilterType::favorites:
        return std::nullopt;
    }
    return std::nullopt;
}
