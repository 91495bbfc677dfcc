/*
 * Tests how a history filter and a given "now" become a start and an end in local time. Passing
 * the time in keeps the cases independent of the clock, and the dates sit on week, month, year and
 * summer-time edges, where subtracting fixed hours would go wrong.
 */
#include "app/core/HistoryDateRange.h"

#include <gtest/gtest.h>

namespace {

// Leaving out the time gives local midnight, so at(2026, 3, 2) is the first instant of that day.
QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

struct RangeCase {
    const char* name;
    HistoryFilterType filter;
    QDateTime now;
    QDateTime start;
    QDateTime end;
};

} // namespace

// Runs in Europe/Berlin, which moved to summer time on 29 March 2026 (a 23-hour day).
TEST(HistoryDateRangeTest, FiltersSpanExactLocalDays) {
    // Today, week and month end at "now", while yesterday ends on its last millisecond. Weeks
    // start on Monday: Sunday 1 March 2026 goes back six days to 23 February.
    const RangeCase cases[] = {
        {"today just after midnight", HistoryFilterType::today, at(2026, 3, 2, 0, 30),
         at(2026, 3, 2), at(2026, 3, 2, 0, 30)},
        {"a Monday's week starts that day", HistoryFilterType::week, at(2026, 3, 2, 0, 30),
         at(2026, 3, 2), at(2026, 3, 2, 0, 30)},
        {"a Sunday's week starts six days earlier, in the previous month", HistoryFilterType::week,
         at(2026, 3, 1, 22), at(2026, 2, 23), at(2026, 3, 1, 22)},
        {"a week across the new year", HistoryFilterType::week, at(2023, 1, 1, 9), at(2022, 12, 26),
         at(2023, 1, 1, 9)},
        {"month", HistoryFilterType::month, at(2026, 3, 31, 23, 59), at(2026, 3, 1),
         at(2026, 3, 31, 23, 59)},
        {"yesterday is the whole previous calendar day", HistoryFilterType::yesterday,
         at(2026, 3, 18, 10), at(2026, 3, 17), at(2026, 3, 17, 23, 59, 59, 999)},
        // 24 hours before 00:30 on the day after the short day lands on 28 March.
        {"yesterday after a 23-hour day", HistoryFilterType::yesterday, at(2026, 3, 30, 0, 30),
         at(2026, 3, 29), at(2026, 3, 29, 23, 59, 59, 999)},
        // 24 hours before 23:30 on the long day is still that day.
        {"yesterday late on a 25-hour day", HistoryFilterType::yesterday, at(2026, 10, 25, 23, 30),
         at(2026, 10, 24), at(2026, 10, 24, 23, 59, 59, 999)},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = HistoryDateRange::forFilter(c.filter, c.now, std::nullopt, std::nullopt);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->start, c.start) << range->start.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(range->end, c.end) << range->end.toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST(HistoryDateRangeTest, CustomRangeReachesTheEndOfItsLastDayAndNeedsBothDays) {
    const QDateTime now = at(2026, 3, 18, 10);
    // Both days are given as midnights; the end is moved to 23:59:59.999 so that 4 March counts in
    // full.
    const auto range =
        HistoryDateRange::forFilter(HistoryFilterType::custom, now, at(2026, 3, 2), at(2026, 3, 4));
    ASSERT_TRUE(range);
    EXPECT_EQ(range->start, at(2026, 3, 2));
    EXPECT_EQ(range->end, at(2026, 3, 4, 23, 59, 59, 999));

    // A custom filter without its last day yields no range instead of an open-ended one.
    EXPECT_FALSE(
        HistoryDateRange::forFilter(HistoryFilterType::custom, now, at(2026, 3, 2), std::nullopt));
    // These two filters don't limit by date, so callers must expect an empty result.
    EXPECT_FALSE(
        HistoryDateRange::forFilter(HistoryFilterType::all, now, std::nullopt, std::nullopt));
    EXPECT_FALSE(
        HistoryDateRange::forFilter(HistoryFilterType::favorites, now, std::nullopt, std::nullopt));
}
