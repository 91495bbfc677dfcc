/*
 * Checks how a CBOR capture snapshot becomes a CaptureDiagnosticsSnapshot and how that becomes the
 * support JSON. A table of cases each alters a healthy map and expects either acceptance or one
 * exact error message. Cases with two faults pin down the order of the checks, because the message
 * reveals which one ran first. Two further tests follow accepted maps: one looks at fallback
 * values and time conversion, the other at the exported keys, their order and the absence of local
 * paths.
 */
#include "tests/app/services/capture_diagnostics/CaptureSnapshotSample.h"

#include "toolkit/core/Errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One row of the table: change edits a fresh healthy map in place before it is read, and name is
// printed when the expectation fails.
struct ParseCase {
    const char* name;
    std::function<void(QCborMap&)> change;
    const char* error; // nullptr: accepted
};

// Inserting under an existing key replaces its value, so this both adds and overwrites.
void put(QCborMap& map, const char* key, QCborValue value) {
    map.insert(QString::fromLatin1(key), std::move(value));
}

// Starts from a new failure map on each call, so a second call replaces the first one's change
// instead of adding to it. A case that needs two faults in the same failure has to read the stored
// map back and edit it.
void changeFailure(QCborMap& map, const char* key, QCborValue value) {
    QCborMap failure = failureMap(QStringLiteral("CAPTURE_FAILED"));
    failure.insert(QString::fromLatin1(key), std::move(value));
    map.insert(QStringLiteral("lastCaptureFailure"), failure);
}

class SnapshotParseTest : public ::testing::TestWithParam<ParseCase> {};

// Together the two-fault rows fix this order: observedAt, the basic fields, the signing metadata,
// the failure being a map, bundlePath, bundleId, the failure's own fields and last the failure's
// time. Moving a check in the reader changes which message wins and shows up here.
TEST_P(SnapshotParseTest, ChecksRunInOrderAndTheFirstFailureNamesTheMessage) {
    const ParseCase& c = GetParam();
    QCborMap map = healthySnapshotMap();
    c.change(map);
    if (!c.error) {
        // An accepted case ends here, as there is no message to compare.
        EXPECT_NO_THROW(CaptureDiagnosticsSnapshot::fromJson(map)) << c.name;
        return;
    }
    try {
        CaptureDiagnosticsSnapshot::fromJson(map);
        // Reached only when nothing was thrown. ADD_FAILURE records the problem without throwing,
        // so the handler below does not run for it.
        ADD_FAILURE() << c.name << ": accepted";
    } catch (const toolkit::FormatError& error) {
        // Both sides are C strings, so the text is compared and not the pointers. An exception of
        // another type is not caught here and fails the test through GoogleTest.
        EXPECT_STREQ(error.what(), c.error) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Snapshots, SnapshotParseTest,
    ::testing::Values(
        ParseCase{"healthy", [](QCborMap&) {}, nullptr},
        ParseCase{"build 0", [](QCborMap& m) { put(m, "build", 0); }, "Invalid capture snapshot"},
        ParseCase{"bad observedAt before a bad schema",
                  [](QCborMap& m) {
                      // Both values are bad, and the schema alone would give "Invalid capture
                      // snapshot"; the expected message proves that the time is read first.
                      put(m, "observedAt", QStringLiteral("yesterday"));
                      put(m, "schemaVersion", 2);
                  },
                  "Invalid observedAt"},
        ParseCase{"seven fraction digits",
                  [](QCborMap& m) {
                      // Six fraction digits are accepted, as the support JSON test shows with
                      // .123456, so seven is the first length past the limit.
                      put(m, "observedAt", QStringLiteral("2026-12-17T08:15:30.1234567Z"));
                  },
                  "Invalid observedAt"},
        ParseCase{
            "offset without colon",
            [](QCborMap& m) { put(m, "observedAt", QStringLiteral("2026-12-17T08:15:30+0800")); },
            "Invalid observedAt"},
        ParseCase{"41 characters",
                  [](QCborMap& m) { put(m, "observedAt", QString(41, QLatin1Char('1'))); },
                  "Invalid observedAt"},
        ParseCase{"month 13",
                  [](QCborMap& m) { put(m, "observedAt", QStringLiteral("2026-13-17T08:15:30Z")); },
                  "Invalid observedAt"},
        ParseCase{"schema 2", [](QCborMap& m) { put(m, "schemaVersion", 2); },
                  "Invalid capture snapshot"},
        ParseCase{"process id missing", [](QCborMap& m) { m.remove(QStringLiteral("processId")); },
                  "Invalid capture snapshot"},
        ParseCase{"build 1.0", [](QCborMap& m) { put(m, "build", 1.0); },
                  "Invalid capture snapshot"},
        ParseCase{"read-only flag as text",
                  [](QCborMap& m) { put(m, "isReadOnlyLocation", QStringLiteral("false")); },
                  "Invalid capture snapshot"},
        ParseCase{"receipt as the word true",
                  [](QCborMap& m) { put(m, "masReceiptPresent", QStringLiteral("true")); },
                  "Invalid capture snapshot"},
        ParseCase{"restart flag missing",
                  [](QCborMap& m) { m.remove(QStringLiteral("restartRequiredByNativeEvidence")); },
                  nullptr},
        ParseCase{"team in lower case",
                  [](QCborMap& m) { put(m, "teamId", QStringLiteral("abcde12345")); },
                  "Invalid signing metadata"},
        ParseCase{"team of nine",
                  [](QCborMap& m) { put(m, "teamId", QStringLiteral("ABCDE1234")); },
                  "Invalid signing metadata"},
        ParseCase{"team null", [](QCborMap& m) { put(m, "teamId", QCborValue(nullptr)); }, nullptr},
        // "$" alone would match before a final line feed.
        ParseCase{"team with a final line feed",
                  [](QCborMap& m) { put(m, "teamId", QStringLiteral("ABCDE12345\n")); },
                  "Invalid signing metadata"},
        ParseCase{"hash with a final line feed",
                  [](QCborMap& m) {
                      // The first 64 characters are a valid hash, so only a pattern that must
                      // match up to the very end refuses this 65-character text.
                      put(m, "drHash", QString(64, QLatin1Char('a')) + QLatin1Char('\n'));
                  },
                  "Invalid signing metadata"},
        ParseCase{"hash in upper case",
                  [](QCborMap& m) { put(m, "drHash", QString(64, QLatin1Char('A'))); },
                  "Invalid signing metadata"},
        ParseCase{"failure as text",
                  [](QCborMap& m) { put(m, "lastCaptureFailure", QStringLiteral("x")); },
                  "Invalid capture failure"},
        ParseCase{"bundle id of 256",
                  [](QCborMap& m) { put(m, "bundleId", QString(256, QLatin1Char('a'))); },
                  "Invalid bundleId"},
        ParseCase{"path with a line break",
                  [](QCborMap& m) { put(m, "bundlePath", QStringLiteral("/opt/or\nvanta")); },
                  "Invalid bundlePath"},
        ParseCase{"empty executable path", [](QCborMap& m) { put(m, "executablePath", QString()); },
                  "Invalid executablePath"},
        ParseCase{"version of 41",
                  [](QCborMap& m) { put(m, "version", QString(41, QLatin1Char('1'))); },
                  "Invalid version"},
        ParseCase{"unknown flavor",
                  [](QCborMap& m) { put(m, "signingFlavor", QStringLiteral("enterprise")); },
                  nullptr},
        ParseCase{"preflight missing",
                  [](QCborMap& m) { m.remove(QStringLiteral("screenPreflight")); }, nullptr},
        ParseCase{"failure stage outside five",
                  [](QCborMap& m) { changeFailure(m, "stage", QStringLiteral("teardown")); },
                  "Invalid native failure"},
        ParseCase{"failure attempt 0", [](QCborMap& m) { changeFailure(m, "attemptId", 0); },
                  "Invalid native failure"},
        ParseCase{"failure native code 1.5",
                  [](QCborMap& m) { changeFailure(m, "nativeCode", 1.5); },
                  "Invalid native failure"},
        ParseCase{"failure time missing",
                  [](QCborMap& m) { changeFailure(m, "occurredAt", QCborValue(nullptr)); },
                  "Invalid occurredAt"},
        ParseCase{"unknown app code",
                  [](QCborMap& m) { changeFailure(m, "appCode", QStringLiteral("NO_DISPLAY")); },
                  nullptr},
        // Two faults at once: the earlier check names the message.
        ParseCase{"receipt as text before a bad team",
                  [](QCborMap& m) {
                      // The receipt flag belongs to the basic fields, which are checked before the
                      // team, so the bad team is never reported.
                      put(m, "masReceiptPresent", QStringLiteral("true"));
                      put(m, "teamId", QStringLiteral("abc"));
                  },
                  "Invalid capture snapshot"},
        ParseCase{"bad team before a failure that is not a map",
                  [](QCborMap& m) {
                      // The number 7 is no map and would give "Invalid capture failure" if the
                      // signing metadata were not checked first.
                      put(m, "teamId", QStringLiteral("abc"));
                      put(m, "lastCaptureFailure", 7);
                  },
                  "Invalid signing metadata"},
        ParseCase{"failure that is not a map before a bad bundle path",
                  [](QCborMap& m) {
                      // Whether the failure is a map is decided before the paths are read,
                      // although its inner fields are checked after them.
                      put(m, "lastCaptureFailure", 7);
                      put(m, "bundlePath", QString());
                  },
                  "Invalid capture failure"},
        ParseCase{"bundle path before bundle id",
                  [](QCborMap& m) {
                      put(m, "bundlePath", QString());
                      put(m, "bundleId", QString());
                  },
                  "Invalid bundlePath"},
        ParseCase{"bad bundle id before the failure's own fields",
                  [](QCborMap& m) {
                      // The failure is a proper map here, so the shape check passes and the zero
                      // attempt is still undetected when bundleId is read.
                      changeFailure(m, "attemptId", 0);
                      put(m, "bundleId", QString());
                  },
                  "Invalid bundleId"},
        ParseCase{"failure's fields before its time",
                  [](QCborMap& m) {
                      changeFailure(m, "stage", QStringLiteral("teardown"));
                      // toMap returns a map by value, so the edit below must be inserted again to
                      // count. Calling changeFailure a second time would build a new failure and
                      // lose the bad stage.
                      QCborMap failure = m.value(QStringLiteral("lastCaptureFailure")).toMap();
                      failure.insert(QStringLiteral("occurredAt"), QStringLiteral("later"));
                      m.insert(QStringLiteral("lastCaptureFailure"), failure);
                  },
                  "Invalid native failure"}));

// Optional or unfamiliar values do not reject a snapshot; each one falls back to a fixed value.
// One map carries them all at once, which also shows that the fallbacks do not disturb each other.
TEST(CaptureSnapshotTest, FallbacksAndConversionsOfAnAcceptedSnapshot) {
    QCborMap map = healthySnapshotMap();
    map.insert(QStringLiteral("observedAt"), QStringLiteral("2026-12-17T08:15:30+08:00"));
    map.insert(QStringLiteral("signingFlavor"), QStringLiteral("enterprise"));
    map.remove(QStringLiteral("screenPreflight"));
    // A number where a text is expected falls back like an unknown word, unlike the flags, where a
    // wrong type is an error.
    map.insert(QStringLiteral("microphoneStatus"), 3);
    map.remove(QStringLiteral("masReceiptPresent"));
    map.remove(QStringLiteral("restartRequiredByNativeEvidence"));
    QCborMap failure = failureMap(QStringLiteral("NO_DISPLAY"));
    failure.insert(QStringLiteral("domain"), QStringLiteral("PulseAudio"));
    map.insert(QStringLiteral("lastCaptureFailure"), failure);

    const auto snapshot = CaptureDiagnosticsSnapshot::fromJson(map);
    // The time is converted to UTC: 08:15:30 at +08:00 is eight hours earlier, 00:15:30 on the
    // same day. A whole second is still printed with three fraction digits.
    EXPECT_EQ(Iso8601::format(snapshot.observedAt), QStringLiteral("2026-12-17T00:15:30.000Z"));
    EXPECT_EQ(snapshot.signingFlavor, CaptureSigningFlavor::unknown);
    EXPECT_EQ(snapshot.screenPreflight, ScreenPreflight::unavailable);
    EXPECT_EQ(snapshot.microphoneStatus, MicrophoneAuthorization::unavailable);
    // A missing receipt key stays "not known" and does not become false, while the missing restart
    // flag below does.
    EXPECT_EQ(snapshot.masReceiptPresent, std::nullopt);
    EXPECT_FALSE(snapshot.restartRequiredByNativeEvidence);
    // ASSERT stops the test here, because the lines below dereference the optional.
    ASSERT_TRUE(snapshot.lastCaptureFailure);
    // The app code NO_DISPLAY is not kept but replaced by the general START_FAILED, and the
    // unlisted domain becomes "other" in the same way.
    EXPECT_EQ(snapshot.lastCaptureFailure->appCode, QStringLiteral("START_FAILED"));
    EXPECT_EQ(snapshot.lastCaptureFailure->domain, QStringLiteral("other"));
}

// The sample map has nineteen keys; bundlePath and executablePath are left out of the export,
// which leaves seventeen.
TEST(CaptureSnapshotTest, SupportJsonHasSeventeenKeysInOrderAndNoLocalPaths) {
    QCborMap map = healthySnapshotMap();
    map.insert(QStringLiteral("observedAt"), QStringLiteral("2026-12-17T08:15:30.123456Z"));
    map.insert(QStringLiteral("lastCaptureFailure"), failureMap(QStringLiteral("TIMEOUT")));
    // ordered_json keeps the order of insertion, whereas the plain json type sorts its keys, so
    // the comparison below can check the order as well as the names.
    const nlohmann::ordered_json json = CaptureDiagnosticsSnapshot::fromJson(map).toJson();
    std::vector<std::string> keys;
    for (const auto& item : json.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "schemaVersion", "observedAt", "processId", "bundleId", "version", "build",
                  "compiledChannel", "signingFlavor", "teamId", "drHash", "isReadOnlyLocation",
                  "isExpectedInstallLocation", "screenPreflight", "microphoneStatus",
                  "masReceiptPresent", "restartRequiredByNativeEvidence", "lastCaptureFailure"}));
    EXPECT_EQ(json["observedAt"], "2026-12-17T08:15:30.123456Z");
    // The number of fraction digits follows the value: the failure's whole second gets three,
    // while the six digits of observedAt above are kept.
    EXPECT_EQ(json["lastCaptureFailure"]["occurredAt"], "2026-12-17T08:10:00.000Z");
    // The whole text is searched, nested failure included, and both sample paths begin with this
    // prefix, so either of them leaking into any field would be found.
    EXPECT_EQ(json.dump().find("/opt/orvanta"), std::string::npos);
}

} // namespace
