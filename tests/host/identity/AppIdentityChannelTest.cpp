/*
 * Checks the snapshot that the app identity channel reports and the capture failure it remembers.
 * A test gives the harness a bundle through its setup callback, adjusts the identity, files or
 * permissions the harness holds, and then asks for a snapshot, so each value has to be set before
 * the call that should show it. Values that are missing or unusable come out as a fixed fallback
 * or as null. Failures are recorded directly on the channel and show up in lastFailure() and in
 * the next snapshot.
 */
#include "tests/host/capture/ChannelHarness.h"

#include <QCborArray>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using hosttest::ChannelHarness;
using hosttest::Reply;

namespace {

// Places the program at bin/orvanta below the location, as in an installed copy. The information
// list is taken by value and moved on, so the caller's rows stay unchanged.
host::BundleInfo bundleWith(const QString& location, nlohmann::json info) {
    return host::BundleInfo(location, location + QStringLiteral("/bin/orvanta"), std::move(info));
}

// All four values are usable, so a test with this list sees no fallback caused by it. The build is
// text here, although the snapshot reports it as the number 114.
nlohmann::json standardInfo() {
    return {{"CFBundleIdentifier", "com.orvanta.app"},
            {"CFBundleShortVersionString", "1.0.0"},
            {"CFBundleVersion", "114"},
            {"OrvantaDistributionChannel", "direct"}};
}

} // namespace

TEST(AppIdentityChannel, SnapshotHasTheContractKeysAndTypes) {
    ChannelHarness h([](host::HostPlatform& p) {
        p.bundle = bundleWith(QStringLiteral("/opt/orvanta"), standardInfo());
    });
    // Given in the order flavor, team and requirement hash. The hash is 64 characters long, like a
    // SHA-256 in hex.
    h.identity->identity = host::SigningIdentity{
        QStringLiteral("developerId"), QStringLiteral("ABCDE12345"), QString(64, QLatin1Char('a'))};
    const QCborMap snapshot = h.snapshot();
    // This is the full set of keys. Since the sizes are compared as well as the names, an extra
    // key fails the test just as a missing one does, and a key added to the snapshot must be added
    // here too.
    const QStringList keys = {QStringLiteral("schemaVersion"),
                              QStringLiteral("observedAt"),
                              QStringLiteral("processId"),
                              QStringLiteral("bundlePath"),
                              QStringLiteral("executablePath"),
                              QStringLiteral("bundleId"),
                              QStringLiteral("version"),
                              QStringLiteral("build"),
                              QStringLiteral("compiledChannel"),
                              QStringLiteral("signingFlavor"),
                              QStringLiteral("teamId"),
                              QStringLiteral("drHash"),
                              QStringLiteral("isReadOnlyLocation"),
                              QStringLiteral("isExpectedInstallLocation"),
                              QStringLiteral("screenPreflight"),
                              QStringLiteral("microphoneStatus"),
                              QStringLiteral("masReceiptPresent"),
                              QStringLiteral("restartRequiredByNativeEvidence"),
                              QStringLiteral("lastCaptureFailure")};
    EXPECT_EQ(snapshot.size(), keys.size());
    for (const QString& key : keys) {
        EXPECT_TRUE(snapshot.contains(key)) << key.toStdString();
    }
    EXPECT_EQ(snapshot.value(QStringLiteral("schemaVersion")), QCborValue(1));
    // The harness supplies a fixed time, so the exact text can be compared: UTC, in whole seconds,
    // with a closing Z.
    EXPECT_EQ(snapshot.value(QStringLiteral("observedAt")).toString(),
              QStringLiteral("2026-03-04T05:06:07Z"));
    // The process id changes from run to run, so only its type and sign can be checked.
    EXPECT_TRUE(snapshot.value(QStringLiteral("processId")).isInteger());
    EXPECT_GT(snapshot.value(QStringLiteral("processId")).toInteger(), 0);
    EXPECT_EQ(snapshot.value(QStringLiteral("bundlePath")).toString(),
              QStringLiteral("/opt/orvanta"));
    EXPECT_EQ(snapshot.value(QStringLiteral("executablePath")).toString(),
              QStringLiteral("/opt/orvanta/bin/orvanta"));
    EXPECT_EQ(snapshot.value(QStringLiteral("bundleId")).toString(),
              QStringLiteral("com.orvanta.app"));
    EXPECT_EQ(snapshot.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.0"));
    // Comparing whole QCborValue objects checks the type as well: the text 114 would not equal the
    // integer 114.
    EXPECT_EQ(snapshot.value(QStringLiteral("build")), QCborValue(114));
    EXPECT_EQ(snapshot.value(QStringLiteral("compiledChannel")).toString(),
              QStringLiteral("direct"));
    EXPECT_EQ(snapshot.value(QStringLiteral("signingFlavor")).toString(),
              QStringLiteral("developerId"));
    EXPECT_EQ(snapshot.value(QStringLiteral("teamId")).toString(), QStringLiteral("ABCDE12345"));
    // A missing key would give an undefined value, which is not equal to false, so this also shows
    // that the key is there.
    EXPECT_EQ(snapshot.value(QStringLiteral("isReadOnlyLocation")), QCborValue(false));
    EXPECT_EQ(snapshot.value(QStringLiteral("isExpectedInstallLocation")), QCborValue(true));
    EXPECT_EQ(snapshot.value(QStringLiteral("screenPreflight")).toString(),
              QStringLiteral("allowed"));
    EXPECT_EQ(snapshot.value(QStringLiteral("microphoneStatus")).toString(),
              QStringLiteral("authorized"));
    // isNull() holds only for an explicit null. A key that was left out would be undefined and
    // fail here.
    EXPECT_TRUE(snapshot.value(QStringLiteral("masReceiptPresent")).isNull());
    EXPECT_EQ(snapshot.value(QStringLiteral("restartRequiredByNativeEvidence")), QCborValue(false));
    EXPECT_TRUE(snapshot.value(QStringLiteral("lastCaptureFailure")).isNull());

    // A method name the channel does not know has to get the missing reply.
    EXPECT_EQ(ChannelHarness::settle(h.send(h.diagnostics, QStringLiteral("getSnapshots"))),
              Reply::missing());
}

TEST(AppIdentityChannel, FallbacksForInformationListValues) {
    // Rows after the first hold a single key, so they also show what absent values become: 0 for
    // the build and unknown for the channel and version. A build counts only as text holding a
    // whole number that fits int64, so +7 gives 7, while 1.2, +-7 and 9223372036854775808, one
    // past the largest int64, give 0. The JSON number 114 gives 0 as well, because it is not text.
    // Channel names are case-sensitive: Direct is unknown.
    const struct {
        const char* name;
        nlohmann::json info;
        qint64 build;
        QString channel;
        QString version;
    } rows[] = {
        {"standard", standardInfo(), 114, QStringLiteral("direct"), QStringLiteral("1.0.0")},
        {"build 1.2",
         {{"CFBundleVersion", "1.2"}},
         0,
         QStringLiteral("unknown"),
         QStringLiteral("unknown")},
        {"build +7",
         {{"CFBundleVersion", "+7"}},
         7,
         QStringLiteral("unknown"),
         QStringLiteral("unknown")},
        {"build past int64",
         {{"CFBundleVersion", "9223372036854775808"}},
         0,
         QStringLiteral("unknown"),
         QStringLiteral("unknown")},
        {"build as a number",
         {{"CFBundleVersion", 114}},
         0,
         QStringLiteral("unknown"),
         QStringLiteral("unknown")},
        {"build +-7",
         {{"CFBundleVersion", "+-7"}},
         0,
         QStringLiteral("unknown"),
         QStringLiteral("unknown")},
        {"channel Direct",
         {{"OrvantaDistributionChannel", "Direct"}},
         0,
         QStringLiteral("unknown"),
         QStringLiteral("unknown")},
        {"channel appStore",
         {{"OrvantaDistributionChannel", "appStore"}},
         0,
         QStringLiteral("appStore"),
         QStringLiteral("unknown")},
        {"version not text",
         {{"CFBundleShortVersionString", 1}},
         0,
         QStringLiteral("unknown"),
         QStringLiteral("unknown")},
    };
    for (const auto& row : rows) {
        // Names the row in a failure message, since the checks below are the same lines for all
        // rows.
        SCOPED_TRACE(row.name);
        ChannelHarness h([&](host::HostPlatform& p) {
            p.bundle = bundleWith(QStringLiteral("/opt/orvanta"), row.info);
        });
        const QCborMap snapshot = h.snapshot();
        // The default of -1 keeps a missing or non-integer build apart from the fallback 0.
        EXPECT_EQ(snapshot.value(QStringLiteral("build")).toInteger(-1), row.build);
        EXPECT_EQ(snapshot.value(QStringLiteral("compiledChannel")).toString(), row.channel);
        EXPECT_EQ(snapshot.value(QStringLiteral("version")).toString(), row.version);
    }
}

TEST(AppIdentityChannel, LocationIsComparedAfterResolvingBothSides) {
    // Where the per-user copy really lies when /home/ana is a link to /var/home/ana: the resolved
    // home with .local/opt/orvanta added. The location in that row resolves to the same path, so
    // it counts as expected.
    const QString userInstall = QStringLiteral("/var/home/ana/.local/opt/orvanta");
    // The expected places are /opt/orvanta and .local/opt/orvanta under the home folder, and what
    // counts is where the copy ends up after links are followed. /usr/local/orvanta linking to
    // /opt/orvanta is therefore expected, while /opt/orvanta linking to /srv/copy is not. In the
    // last row the volume flag is unknown, and that is reported as read-only.
    const struct {
        const char* name;
        QString location;
        QMap<QString, QString> links;
        QString home;
        // Empty when the flag of the volume could not be determined.
        std::optional<bool> readOnly;
        bool expected;
        bool readOnlyReported;
    } rows[] = {
        {"system install",
         QStringLiteral("/opt/orvanta"),
         {},
         QStringLiteral("/home/ana"),
         false,
         true,
         false},
        {"reached through a link",
         QStringLiteral("/usr/local/orvanta"),
         {{QStringLiteral("/usr/local/orvanta"), QStringLiteral("/opt/orvanta")}},
         QStringLiteral("/home/ana"),
         false,
         true,
         false},
        {"the expected place is a link elsewhere",
         QStringLiteral("/opt/orvanta"),
         {{QStringLiteral("/opt/orvanta"), QStringLiteral("/srv/copy")}},
         QStringLiteral("/home/ana"),
         false,
         false,
         false},
        {"home through a link",
         QStringLiteral("/home/ana/.local/opt/orvanta"),
         {{QStringLiteral("/home/ana/.local/opt/orvanta"), userInstall},
          {QStringLiteral("/home/ana"), QStringLiteral("/var/home/ana")}},
         QStringLiteral("/home/ana"),
         false,
         true,
         false},
        {"elsewhere under home",
         QStringLiteral("/home/ana/orvanta"),
         {},
         QStringLiteral("/home/ana"),
         false,
         false,
         false},
        {"read-only volume",
         QStringLiteral("/opt/orvanta"),
         {},
         QStringLiteral("/home/ana"),
         true,
         true,
         true},
        {"unknown volume flag",
         QStringLiteral("/opt/orvanta"),
         {},
         QStringLiteral("/home/ana"),
         std::nullopt,
         true,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelHarness h(
            [&](host::HostPlatform& p) { p.bundle = bundleWith(row.location, standardInfo()); });
        // The location went in with the bundle; the links, home and volume flag are set on the
        // finished harness and must be in place before snapshot() is called.
        h.files->links = row.links;
        h.files->home = row.home;
        h.files->readOnly = row.readOnly;
        const QCborMap snapshot = h.snapshot();
        EXPECT_EQ(snapshot.value(QStringLiteral("isExpectedInstallLocation")).toBool(),
                  row.expected);
        EXPECT_EQ(snapshot.value(QStringLiteral("isReadOnlyLocation")).toBool(),
                  row.readOnlyReported);
    }
}

TEST(AppIdentityChannel, PermissionStatesAndAbsentIdentityValues) {
    ChannelHarness h;
    h.permissions->preflight = false;
    // A status cast from the plain number 7 must be reported as unavailable and must not break the
    // snapshot.
    h.permissions->status = static_cast<host::MicrophoneAuthorization>(7);
    QCborMap snapshot = h.snapshot();
    EXPECT_EQ(snapshot.value(QStringLiteral("screenPreflight")).toString(),
              QStringLiteral("notAllowed"));
    EXPECT_EQ(snapshot.value(QStringLiteral("microphoneStatus")).toString(),
              QStringLiteral("unavailable"));
    // No identity was set on the harness. The flavor then has a text of its own, while the team
    // and hash are null and not empty strings.
    EXPECT_EQ(snapshot.value(QStringLiteral("signingFlavor")).toString(),
              QStringLiteral("unknown"));
    EXPECT_TRUE(snapshot.value(QStringLiteral("teamId")).isNull());
    EXPECT_TRUE(snapshot.value(QStringLiteral("drHash")).isNull());
    // The same harness is asked again after the change, which shows that the permission is read
    // for each snapshot and not remembered.
    h.permissions->status = host::MicrophoneAuthorization::denied;
    EXPECT_EQ(h.snapshot().value(QStringLiteral("microphoneStatus")).toString(),
              QStringLiteral("denied"));
}

TEST(AppIdentityChannel, RecordFailureKeepsOnlySanitisedKnownValues) {
    ChannelHarness h;
    host::AppIdentityChannel& identity = h.host->appIdentity();
    // The message holds a private path. It is there to show that free text from an error does not
    // have to be kept to record the failure.
    const host::NativeError posix{QStringLiteral("NSPOSIXErrorDomain"), 5,
                                  QStringLiteral("secret path /home/ana")};
    // Attempt 0 and the stage prepare are not accepted. Either one drops the whole record, so no
    // failure is stored.
    identity.recordFailure(0, QStringLiteral("start"), QStringLiteral("START_FAILED"), posix);
    identity.recordFailure(1, QStringLiteral("prepare"), QStringLiteral("START_FAILED"), posix);
    EXPECT_FALSE(identity.lastFailure().has_value());

    // An accepted attempt and stage are recorded even if other values are not known: the code
    // NO_DISPLAY becomes START_FAILED and the domain becomes other. The native code 5 is a plain
    // number and is kept.
    identity.recordFailure(3, QStringLiteral("start"), QStringLiteral("NO_DISPLAY"), posix);
    ASSERT_TRUE(identity.lastFailure());
    EXPECT_EQ(identity.lastFailure()->value(QStringLiteral("appCode")).toString(),
              QStringLiteral("START_FAILED"));
    EXPECT_EQ(identity.lastFailure()->value(QStringLiteral("domain")).toString(),
              QStringLiteral("other"));
    EXPECT_EQ(identity.lastFailure()->value(QStringLiteral("nativeCode")).toInteger(), 5);

    // The later failure takes the place of the earlier one, so the snapshot shows attempt 4 and
    // not 3. This domain is a known one and keeps its name, and a negative native code passes
    // unchanged.
    identity.recordFailure(4, QStringLiteral("stop"), QStringLiteral("STOP_FAILED"),
                           host::NativeError(QStringLiteral("NSCocoaErrorDomain"), -9, {}));
    const QCborMap second = h.snapshot().value(QStringLiteral("lastCaptureFailure")).toMap();
    EXPECT_EQ(second.value(QStringLiteral("attemptId")).toInteger(), 4);
    EXPECT_EQ(second.value(QStringLiteral("stage")).toString(), QStringLiteral("stop"));
    EXPECT_EQ(second.value(QStringLiteral("appCode")).toString(), QStringLiteral("STOP_FAILED"));
    EXPECT_EQ(second.value(QStringLiteral("domain")).toString(),
              QStringLiteral("NSCocoaErrorDomain"));
    EXPECT_EQ(second.value(QStringLiteral("nativeCode")).toInteger(), -9);
    // The count makes the test fail if another field, such as the error message, is added to the
    // record.
    EXPECT_EQ(second.size(), 6);
}
