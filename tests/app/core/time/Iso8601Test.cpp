/*
 * Checks the reading and writing of ISO 8601 texts at the ends of a signed 64-bit count of
 * microseconds since 1970. A table of texts goes through the parser, and accepted ones are turned
 * back into their count. A second test starts from counts, writes them and parses the expected
 * text again, so both directions are held to the same limits.
 */
#include "app/core/time/Iso8601.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Texts at and just past the ends of what 64 bits of microseconds hold, and six-digit years
// far beyond them: the ones inside read back exactly, the others are refused.
struct RangeCase {
    const char* text;
    // Empty when the text must be refused.
    std::optional<qint64> micros;
};

class Iso8601Range : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Iso8601Range, InstantsOutsideSixtyFourBitsAreRefused) {
    const RangeCase c = GetParam();
    const auto parsed = Iso8601::parse(QString::fromLatin1(c.text));
    // Stops the case on a mismatch, so the parsed value is not dereferenced below when it is
    // empty.
    ASSERT_EQ(parsed.has_value(), c.micros.has_value()) << c.text;
    if (c.micros) {
        EXPECT_EQ(Iso8601::toMicroseconds(*parsed), *c.micros) << c.text;
    }
}

// The limit applies to the instant after its offset is taken off: 05:00:54.775807+01:00 equals
// 04:00:54.775807Z and fits, while the same clock time at -01:00 lies an hour later and does not.
// Year 0 exists, so the last second of year -1 is one second before 0000-01-01, at -62167219201 s.
INSTANTIATE_TEST_SUITE_P(
    Limits, Iso8601Range,
    ::testing::Values(RangeCase{"+294247-01-10T04:00:54.775807Z", kMax},
                      RangeCase{"+294247-01-10T04:00:54.775808Z", std::nullopt},
                      RangeCase{"+294247-01-10T04:00:55Z", std::nullopt},
                      RangeCase{"+294247-01-10T05:00:54.775807+01:00", kMax},
                      RangeCase{"+294247-01-10T04:00:54.775807-01:00", std::nullopt},
                      RangeCase{"-290308-12-21T19:59:05.224192Z", kMin},
                      RangeCase{"-290308-12-21T19:59:05.224191Z", std::nullopt},
                      RangeCase{"-290308-12-21T19:59:05Z", std::nullopt},
                      RangeCase{"-290308-12-21T18:59:05.224192-01:00", kMin},
                      RangeCase{"-290308-12-21T19:59:05.224192+01:00", std::nullopt},
                      RangeCase{"+300000-01-01T00:00:00Z", std::nullopt},
                      RangeCase{"+999999-12-31T23:59:59.999999Z", std::nullopt},
                      RangeCase{"-999999-01-01T00:00:00Z", std::nullopt},
                      RangeCase{"-000001-12-31T23:59:59Z", -62167219201000000LL}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The writer covers the whole range, and what it writes at the ends reads back unchanged.
TEST(Iso8601Format, WritesTheEndsOfTheRangeAndReadsThemBack) {
    // Adding 775808 to the minimum leaves a whole second, written with three zeros rather than
    // none. A count of -1 must borrow from the second before 1970 and keep all six digits.
    const std::pair<qint64, const char*> cases[] = {
        {kMax, "+294247-01-10T04:00:54.775807Z"},
        {kMin, "-290308-12-21T19:59:05.224192Z"},
        {kMin + 775808, "-290308-12-21T19:59:06.000Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
    };
    for (const auto& [micros, text] : cases) {
        EXPECT_EQ(Iso8601::format(Iso8601::fromMicroseconds(micros)), QString::fromLatin1(text));
        const auto back = Iso8601::parse(QString::fromLatin1(text));
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(Iso8601::toMicroseconds(*back), micros) << text;
    }
}

} // namespace
