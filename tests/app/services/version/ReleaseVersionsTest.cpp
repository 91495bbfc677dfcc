/*
 * Pins down how release identities are normalised, ordered and parsed. Raw version text is brought
 * to three numeric parts, pairs of version and build are compared, and launch releases are parsed
 * from JSON that must already be in normalised form. The calls are static functions or plain
 * values, so the tests share no state and can run in any order.
 */
#include "app/models/LaunchRelease.h"
#include "app/services/version/VersionCheckService.h"
#include "toolkit/core/Errors.h"

#include <gtest/gtest.h>

namespace {

struct NormalizeCase {
    const char* text;
    // An empty optional means that the text must be refused.
    std::optional<QString> expected;
};

class NormalizeMetricVersionTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeMetricVersionTest, NormalisesToThreeNumericParts) {
    const NormalizeCase& c = GetParam();
    EXPECT_EQ(VersionCheckService::normalizeMetricVersion(QString::fromUtf8(c.text)), c.expected)
        << c.text;
}

// Missing parts become 0, leading zeros and a "+" suffix are dropped, and repeated lower-case "v"
// prefixes are stripped, while a capital "V" is refused. The largest part accepted is 4294967295,
// that is 2^32 - 1; one more is refused rather than wrapped round.
INSTANTIATE_TEST_SUITE_P(
    Versions, NormalizeMetricVersionTest,
    ::testing::Values(NormalizeCase{"  v2.3  ", QStringLiteral("2.3.0")},
                      NormalizeCase{"2.03.1+77", QStringLiteral("2.3.1")},
                      NormalizeCase{"vv2", QStringLiteral("2.0.0")},
                      NormalizeCase{"4294967295", QStringLiteral("4294967295.0.0")},
                      NormalizeCase{"4294967296", std::nullopt},
                      NormalizeCase{"99999999999999999999999", std::nullopt},
                      NormalizeCase{"2.3.1.4", std::nullopt}, NormalizeCase{"2.x", std::nullopt},
                      NormalizeCase{"V2.3", std::nullopt}, NormalizeCase{"", std::nullopt},
                      NormalizeCase{"2.", std::nullopt}, NormalizeCase{".2", std::nullopt},
                      NormalizeCase{"-1.0", std::nullopt},
                      // Digits of other scripts are not decimal digits here.
                      NormalizeCase{"\xd9\xa3.1", std::nullopt}));

TEST(CompareReleasesTest, ComparesPartsAsNumbersThenBuilds) {
    // A missing part counts as zero, so "1.2" equals "1.2.0".
    EXPECT_EQ(
        VersionCheckService::compareReleases(QStringLiteral("1.2"), 5, QStringLiteral("1.2.0"), 5),
        0);
    // As text "10" would sort before "9"; as numbers 10 wins, and the higher build 99 on the other
    // side does not matter.
    EXPECT_EQ(VersionCheckService::compareReleases(QStringLiteral("1.10.0"), 1,
                                                   QStringLiteral("1.9.9"), 99),
              1);
    // With equal versions the build decides: 4 is below 5.
    EXPECT_EQ(VersionCheckService::compareReleases(QStringLiteral("1.2.0"), 4,
                                                   QStringLiteral("1.2.0"), 5),
              -1);
    EXPECT_EQ(VersionCheckService::compareReleases(QStringLiteral("1.2.0"), 0,
                                                   QStringLiteral("1.2.0"), 0),
              0);
}

TEST(CompareReleasesTest, RefusesBadIdentities) {
    // Each pair has one bad half, a negative build or an unreadable version, so neither can hide
    // behind the other.
    for (const auto& [a, buildA] : {std::pair{QStringLiteral("1.2.0"), qint64(-1)},
                                    std::pair{QStringLiteral("x"), qint64(1)}}) {
        try {
            VersionCheckService::compareReleases(a, buildA, QStringLiteral("1.2.0"), 0);
            ADD_FAILURE() << "accepted " << a.toStdString();
        } catch (const toolkit::FormatError& error) {
            EXPECT_STREQ(error.what(), "Invalid release identity");
        }
    }
}

TEST(LaunchReleaseTest, AcceptsOnlyNormalisedReleases) {
    EXPECT_TRUE(LaunchRelease::parse({{"platform", "linux"}, {"version", "2.3.0"}, {"build", 4}}));
    EXPECT_FALSE(LaunchRelease::parse({{"platform", "linux"}, {"version", "2.3"}, {"build", 4}}));
    EXPECT_FALSE(
        LaunchRelease::parse({{"platform", "linux"}, {"version", "2.03.0"}, {"build", 4}}));
    EXPECT_FALSE(LaunchRelease::parse({{"platform", "linux"}, {"version", "2.3.0"}, {"build", 0}}));
    EXPECT_FALSE(LaunchRelease::parse({{"platform", "beos"}, {"version", "2.3.0"}, {"build", 1}}));
    // A whole value is not enough: 1.0 is a floating-point number in JSON, and the build must be
    // an integer.
    EXPECT_FALSE(
        LaunchRelease::parse({{"platform", "linux"}, {"version", "2.3.0"}, {"build", 1.0}}));
    // Version and build are equal, so the platform alone makes the comparison throw: releases of
    // different platforms have no order.
    const LaunchRelease mac{QStringLiteral("macos"), QStringLiteral("1.0.0"), 1};
    const LaunchRelease linux{QStringLiteral("linux"), QStringLiteral("1.0.0"), 1};
    EXPECT_THROW(mac.compareTo(linux), toolkit::FormatError);
}

} // namespace
