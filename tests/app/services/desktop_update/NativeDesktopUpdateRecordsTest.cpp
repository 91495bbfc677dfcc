/*
 * Tests how the update records are read from the host's CBOR maps, without a service or a channel.
 * Each table row changes a valid map, reads it and compares the failure code, where an empty code
 * means that the record was accepted. The remaining tests look at what the reader derives: the
 * default stage, whether installing is allowed, the replacement for unknown failures and the rule
 * for download percents. Capabilities contain a status read from the same map, so status rules are
 * also checked through them.
 */
#include "app/models/NativeDesktopUpdateCapabilities.h"
#include "app/models/NativeDesktopUpdateFailure.h"
#include "app/models/NativeDesktopUpdateStatus.h"
#include "tests/app/services/desktop_update/ScriptedUpdateHost.h"

#include <gtest/gtest.h>

#include <QCborArray>

#include <functional>
#include <limits>
#include <optional>

namespace {

using updatetest::readyCapabilityMap;

// The code a record's reading failed with; empty when it was accepted.
template <typename Read> QString recordFailure(Read&& read) {
    // Only the record's own failure type is turned into a code. Any other exception passes through
    // and fails the test, so it cannot be mistaken for a refusal.
    try {
        read();
    } catch (const NativeDesktopUpdateFailure& failure) {
        return failure.code();
    }
    return {};
}

// The smallest status the tests build: a stage and simulation set to false. Tests add the optional
// keys on top.
QCborMap statusMap(const QString& stage) {
    QCborMap map;
    map.insert(QStringLiteral("stage"), stage);
    map.insert(QStringLiteral("simulation"), false);
    return map;
}

// A wrong type or a missing required key refuses the whole record with one code, while an extra
// key is ignored. The engine name takes 1 to 32 letters, so the rows test 32, 33 and the empty
// text.
TEST(NativeDesktopUpdateCapabilitiesTest, OnlyAMapOfTheRightShapeIsAccepted) {
    using Change = std::function<void(QCborMap&)>;
    // Only the pointer to the key is captured, which holds because the rows pass string literals
    // that live as long as the program. The value is copied into the returned function.
    auto set = [](const char* key, QCborValue value) -> Change {
        return [key, value](QCborMap& map) { map.insert(QString::fromLatin1(key), value); };
    };
    auto drop = [](const char* key) -> Change {
        return [key](QCborMap& map) { map.remove(QString::fromLatin1(key)); };
    };
    const struct {
        const char* name;
        Change change;
        bool accepted;
    } rows[] = {
        {"as the host sends it", [](QCborMap&) {}, true},
        {"simulation missing", drop("simulation"), false},
        {"simulation true", set("simulation", true), false},
        {"simulation null", set("simulation", QCborValue(nullptr)), false},
        {"engine of 32 letters", set("engine", QString(32, QLatin1Char('a'))), true},
        {"engine of 33 letters", set("engine", QString(33, QLatin1Char('a'))), false},
        {"engine with a digit", set("engine", QStringLiteral("feed2")), false},
        {"engine with a hyphen", set("engine", QStringLiteral("feed-updater")), false},
        {"engine empty", set("engine", QString()), false},
        {"engine not text", set("engine", 1), false},
        {"configured missing", drop("configured"), false},
        {"canInstall as text", set("canInstall", QStringLiteral("true")), false},
        {"installPending null", set("installPending", QCborValue(nullptr)), true},
        {"captureStartAllowed as a number", set("captureStartAllowed", 1), false},
        {"previousFailure a list", set("previousFailure", QCborArray{}), false},
        {"previousFailure a status", set("previousFailure", statusMap(QStringLiteral("failed"))),
         true},
        {"an unknown stage", set("stage", QStringLiteral("sleeping")), false},
        {"upgradeConfirmed true", set("upgradeConfirmed", true), false},
        {"a key of its own", set("cancelThroughStandardUI", true), true},
    };
    for (const auto& row : rows) {
        // A fresh map for each row keeps one row's change from leaking into the next.
        QCborMap map = readyCapabilityMap();
        row.change(map);
        const QString failure =
            recordFailure([&] { NativeDesktopUpdateCapabilities::fromMap(map); });
        // The row's name is added because the failing line is the same for the whole table.
        EXPECT_EQ(failure, row.accepted ? QString() : QStringLiteral("INVALID_NATIVE_RESPONSE"))
            << row.name;
    }
}

// Reads three maps in turn to show which values come straight from the host and which depend on
// others.
TEST(NativeDesktopUpdateCapabilitiesTest, DerivedValuesFollowTheMap) {
    QCborMap map = readyCapabilityMap();
    // With no stage in the map, the reader picks one from configured: "idle" while it is true,
    // "unconfigured" once it is false.
    map.remove(QStringLiteral("stage"));
    map.remove(QStringLiteral("nativeSafetyWired"));
    map.remove(QStringLiteral("captureStartAllowed"));
    auto read = NativeDesktopUpdateCapabilities::fromMap(map);
    EXPECT_EQ(read.status.stage, QStringLiteral("idle"));
    EXPECT_FALSE(read.canInstall) << "not wired: no installation";
    EXPECT_FALSE(read.captureStartAllowed);

    map.insert(QStringLiteral("configured"), false);
    // Wiring is put back so that the missing configuration is the only thing left to block the
    // installation.
    map.insert(QStringLiteral("nativeSafetyWired"), true);
    map.insert(QStringLiteral("failure"), QStringLiteral("READ_ONLY_LOCATION"));
    read = NativeDesktopUpdateCapabilities::fromMap(map);
    EXPECT_EQ(read.status.stage, QStringLiteral("unconfigured"));
    EXPECT_FALSE(read.canInstall) << "not configured: no installation";
    EXPECT_EQ(read.status.failure, QStringLiteral("READ_ONLY_LOCATION"));

    // Starting again from the ready map undoes the removals above, so these checks show that
    // canInstall can be true at all.
    map = readyCapabilityMap();
    read = NativeDesktopUpdateCapabilities::fromMap(map);
    EXPECT_TRUE(read.canInstall);
    EXPECT_TRUE(read.captureStartAllowed);
    EXPECT_FALSE(read.previousFailure.has_value());
}

// win32Code must be an integer in the unsigned 32-bit range: 4294967295, which is 2^32 - 1, is the
// last accepted value. A double such as 2.0 is refused even though it is a whole number.
TEST(NativeDesktopUpdateStatusTest, ShapeRulesAndUnknownFailures) {
    using Change = std::function<void(QCborMap&)>;
    auto set = [](const char* key, QCborValue value) -> Change {
        return [key, value](QCborMap& map) { map.insert(QString::fromLatin1(key), value); };
    };
    const struct {
        const char* name;
        Change change;
        bool accepted;
    } rows[] = {
        {"win32Code 0", set("win32Code", 0), true},
        {"win32Code 4294967295", set("win32Code", qint64(4294967295LL)), true},
        {"win32Code -1", set("win32Code", -1), false},
        {"win32Code 4294967296", set("win32Code", qint64(4294967296LL)), false},
        {"win32Code a double", set("win32Code", 2.0), false},
        {"a known phase", set("phase", QStringLiteral("installingTarget")), true},
        {"an unknown phase", set("phase", QStringLiteral("napping")), false},
        {"failure as a number", set("failure", 3), false},
        {"upgradeConfirmed false", set("upgradeConfirmed", false), true},
        {"stage as a number", set("stage", 2), false},
    };
    for (const auto& row : rows) {
        QCborMap map = statusMap(QStringLiteral("checking"));
        row.change(map);
        const QString failure = recordFailure([&] { NativeDesktopUpdateStatus::fromMap(map); });
        EXPECT_EQ(failure, row.accepted ? QString() : QStringLiteral("INVALID_NATIVE_RESPONSE"))
            << row.name;
    }

    // An unknown failure code does not refuse the status as an unknown stage or phase does; it is
    // replaced by INTERNAL_ERROR, so the failed stage still reaches the caller.
    QCborMap unknown = statusMap(QStringLiteral("failed"));
    unknown.insert(QStringLiteral("failure"), QStringLiteral("SOMETHING_NEW"));
    EXPECT_EQ(NativeDesktopUpdateStatus::fromMap(unknown).failure,
              QStringLiteral("INTERNAL_ERROR"));
    // Inserting again replaces the earlier code; a known one comes through unchanged.
    unknown.insert(QStringLiteral("failure"), QStringLiteral("UPDATE_ENGINE_FAILED"));
    EXPECT_EQ(NativeDesktopUpdateStatus::fromMap(unknown).failure,
              QStringLiteral("UPDATE_ENGINE_FAILED"));
}

// The percent must be a number from 0 to 100 and the stage must be downloading. The limits apply
// to the value before its fraction is cut: -0.5 would otherwise become 0 and 100.5 would become
// 100. Likewise 2^40 has only zeros in its low 32 bits and would look like 0 if it were narrowed
// to int first.
TEST(NativeDesktopUpdateStatusTest, ADownloadCarriesItsPercentOnlyWhenItIsOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        const char* stage;
        QCborValue progress;
        std::optional<int> expected;
    } rows[] = {
        {"none", "downloading", QCborValue(), std::nullopt},
        {"null", "downloading", QCborValue(nullptr), std::nullopt},
        {"0", "downloading", 0, 0},
        {"42", "downloading", 42, 42},
        {"100", "downloading", 100, 100},
        {"42.9 counts whole percents", "downloading", 42.9, 42},
        {"100.0", "downloading", 100.0, 100},
        {"-1", "downloading", -1, std::nullopt},
        {"101", "downloading", 101, std::nullopt},
        {"2^40", "downloading", qint64(1) << 40, std::nullopt},
        {"-0.5", "downloading", -0.5, std::nullopt},
        {"100.5", "downloading", 100.5, std::nullopt},
        {"NaN", "downloading", nan, std::nullopt},
        {"infinity", "downloading", inf, std::nullopt},
        {"minus infinity", "downloading", -inf, std::nullopt},
        {"a text", "downloading", QStringLiteral("50"), std::nullopt},
        {"a bool", "downloading", true, std::nullopt},
        {"another stage", "verifying", 50, std::nullopt},
    };
    for (const auto& row : rows) {
        QCborMap map = statusMap(QString::fromLatin1(row.stage));
        // An undefined value marks the row without the key, so nothing is inserted for it. The
        // null row does insert its value, which covers the two cases separately.
        if (!row.progress.isUndefined()) {
            map.insert(QStringLiteral("progress"), row.progress);
        }
        // A percent that is not one is dropped; the status itself still counts.
        NativeDesktopUpdateStatus status;
        // The lambda assigns to the status outside it, so one reading yields both the code and the
        // record checked below.
        EXPECT_EQ(recordFailure([&] { status = NativeDesktopUpdateStatus::fromMap(map); }),
                  QString())
            << row.name;
        EXPECT_EQ(status.stage, QString::fromLatin1(row.stage)) << row.name;
        EXPECT_EQ(status.progress, row.expected) << row.name;
    }

    // The capability map is read by the same rule.
    QCborMap capabilities = readyCapabilityMap();
    // The ready map is moved to the downloading stage first, since a percent in another stage
    // would be dropped.
    capabilities.insert(QStringLiteral("stage"), QStringLiteral("downloading"));
    capabilities.insert(QStringLiteral("progress"), 7);
    EXPECT_EQ(NativeDesktopUpdateCapabilities::fromMap(capabilities).status.progress, 7);
}

} // namespace
