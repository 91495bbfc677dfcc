/*
 * Exercises the update trust rules through tables: whether the running copy may update, which URLs
 * are trusted, whether one release is newer than another, and which releases are refused. Runtime
 * rows change a fresh TrustSetup before checks() is called, while release rows change a fresh
 * release and share one checks object. URL and version rows supply plain inputs. Failure messages
 * carry the row's name or inputs.
 */
#include "host/UpdateTrustChecks.h"
#include "tests/host/update/UpdateTestSetup.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using hosttest::TrustSetup;

// One row: change edits a passing setup, and expected holds the resulting error code, or nullopt
// when the copy must still pass.
struct RuntimeCase {
    const char* name;
    std::function<void(TrustSetup&)> change;
    std::optional<QString> expected;
};

TEST(UpdateTrustChecksTest, RuntimeChecksReportTheFirstFailureWithItsCode) {
    const auto code = [](const char* text) {
        return std::optional<QString>(QString::fromLatin1(text));
    };
    // Rows run from configuration through identity and location to volume. The empty information
    // list also lacks the key, feed URL and bundle identifier, yet INVALID_CHANNEL is expected, so
    // the channel has to be judged ahead of those.
    const RuntimeCase cases[] = {
        {"a copy that passes everything", [](TrustSetup&) {}, std::nullopt},
        // Configuration.
        {"no information list", [](TrustSetup& s) { s.info = nlohmann::json::object(); },
         code("INVALID_CHANNEL")},
        {"channel missing", [](TrustSetup& s) { s.info.erase("OrvantaDistributionChannel"); },
         code("INVALID_CHANNEL")},
        {"channel in another case",
         [](TrustSetup& s) { s.info["OrvantaDistributionChannel"] = "Direct"; },
         code("INVALID_CHANNEL")},
        {"store channel", [](TrustSetup& s) { s.info["OrvantaDistributionChannel"] = "appStore"; },
         code("INVALID_CHANNEL")},
        {"channel not text", [](TrustSetup& s) { s.info["OrvantaDistributionChannel"] = 1; },
         code("INVALID_CHANNEL")},
        {"key other than the built-in one",
         [](TrustSetup& s) {
             s.info["UpdatePublicEDKey"] = "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=";
         },
         code("SIGNING_NOT_CONFIGURED")},
        {"all-zero key built in and configured",
         [](TrustSetup& s) {
             // The same text goes into both places, so a mismatch between them cannot be what
             // raises the code; the key itself has to be refused.
             s.settings.feedPublicKey =
                 QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
             s.info["UpdatePublicEDKey"] = s.settings.feedPublicKey.toStdString();
         },
         code("SIGNING_NOT_CONFIGURED")},
        {"31-byte key built in and configured",
         [](TrustSetup& s) {
             // 31 bytes encode to 44 base64 characters, just as 32 bytes do, with two padding
             // signs rather than one. Text length cannot tell them apart, so the decoded length
             // matters.
             s.settings.feedPublicKey = QString::fromLatin1(QByteArray(31, '\x07').toBase64());
             s.info["UpdatePublicEDKey"] = s.settings.feedPublicKey.toStdString();
         },
         code("SIGNING_NOT_CONFIGURED")},
        {"feed on another host",
         [](TrustSetup& s) {
             s.info["UpdateFeedURL"] = "https://elsewhere.test/updates/direct/f.xml";
         },
         code("UNTRUSTED_ORIGIN")},
        {"feed over http",
         [](TrustSetup& s) {
             // Host and path prefix are the accepted ones; only the scheme differs.
             s.info["UpdateFeedURL"] = "http://updates.example.test/updates/direct/f.xml";
         },
         code("UNTRUSTED_ORIGIN")},
        {"feed missing", [](TrustSetup& s) { s.info.erase("UpdateFeedURL"); },
         code("UNTRUSTED_ORIGIN")},
        {"verification switched off",
         [](TrustSetup& s) { s.info["UpdateVerifyBeforeExtraction"] = false; },
         code("INVALID_CONFIGURATION")},
        {"signed feed given as text",
         [](TrustSetup& s) { s.info["UpdateRequireSignedFeed"] = "true"; },
         code("INVALID_CONFIGURATION")},
        {"automatic checks on", [](TrustSetup& s) { s.info["UpdateEnableAutomaticChecks"] = true; },
         code("INVALID_CONFIGURATION")},
        {"automatic updates missing",
         [](TrustSetup& s) { s.info.erase("UpdateAllowAutomaticUpdates"); },
         code("INVALID_CONFIGURATION")},
        {"installer helper off",
         [](TrustSetup& s) { s.info["UpdateInstallerHelperEnabled"] = false; },
         code("INVALID_CONFIGURATION")},
        // Identity.
        {"another bundle identifier",
         [](TrustSetup& s) { s.info["CFBundleIdentifier"] = "com.example.other"; },
         code("IDENTITY_MISMATCH")},
        {"another team",
         [](TrustSetup& s) { s.identity.identity.teamId = QStringLiteral("TEAMOTHER1"); },
         code("IDENTITY_MISMATCH")},
        {"no team", [](TrustSetup& s) { s.identity.identity.teamId.reset(); },
         code("IDENTITY_MISMATCH")},
        {"ad-hoc signature",
         [](TrustSetup& s) { s.identity.identity.flavor = QStringLiteral("adhoc"); },
         code("IDENTITY_MISMATCH")},
        {"failing configuration wins over a bad identity",
         [](TrustSetup& s) {
             // Two faults at once: the identity is bad too, but the configuration code must come
             // back, which pins configuration ahead of identity.
             s.identity.identity.flavor = QStringLiteral("unknown");
             s.info["UpdateAllowAutomaticUpdates"] = true;
         },
         code("INVALID_CONFIGURATION")},
        // Location.
        {"a downloads folder",
         [](TrustSetup& s) { s.location = QStringLiteral("/home/tester/Downloads/orvanta"); },
         code("UNEXPECTED_LOCATION")},
        {"reached through a link to the system location",
         [](TrustSetup& s) {
             // The link entry resolves this path to /opt/orvanta, the location the passing setup
             // uses, so the copy is judged by where it resolves to.
             s.location = QStringLiteral("/usr/local/orvanta");
             s.files.links.insert(s.location, QStringLiteral("/opt/orvanta"));
         },
         std::nullopt},
        {"the system location linked elsewhere",
         [](TrustSetup& s) {
             // The reverse of the row above: the given path is still /opt/orvanta but resolves to
             // /media/usb/orvanta, so comparing the unresolved text would accept it.
             s.files.links.insert(s.location, QStringLiteral("/media/usb/orvanta"));
         },
         code("UNEXPECTED_LOCATION")},
        {"per-user copy under a linked home folder",
         [](TrustSetup& s) {
             // The copy and the home folder both get link entries. Once both are resolved, the
             // copy still sits at .local/opt/orvanta below the home folder; resolving just one
             // side would leave /home/tester and /var/home/tester disagreeing.
             s.location = QStringLiteral("/home/tester/.local/opt/orvanta");
             s.files.links.insert(s.location,
                                  QStringLiteral("/var/home/tester/.local/opt/orvanta"));
             s.files.links.insert(QStringLiteral("/home/tester"),
                                  QStringLiteral("/var/home/tester"));
         },
         std::nullopt},
        {"per-user location compared in another case",
         [](TrustSetup& s) { s.location = QStringLiteral("/home/tester/.local/opt/Orvanta"); },
         code("UNEXPECTED_LOCATION")},
        {"a location that no longer resolves",
         [](TrustSetup& s) { s.files.links.insert(s.location, QString()); },
         code("UNEXPECTED_LOCATION")},
        // Volume.
        {"read-only volume", [](TrustSetup& s) { s.files.readOnly = true; },
         code("READ_ONLY_LOCATION")},
        {"volume flag unreadable", [](TrustSetup& s) { s.files.readOnly.reset(); },
         code("READ_ONLY_LOCATION")},
        {"a copy this user cannot replace",
         [](TrustSetup& s) { s.files.unwritable.append(QStringLiteral("/opt/orvanta")); },
         code("READ_ONLY_LOCATION")},
        {"a parent folder this user cannot write",
         [](TrustSetup& s) { s.files.unwritable.append(QStringLiteral("/opt")); },
         code("READ_ONLY_LOCATION")},
    };
    for (const RuntimeCase& c : cases) {
        // A new setup for each row keeps one row's edits, such as an inserted link, from reaching
        // the next. The change has to run before checks(), which reads the fields when called.
        TrustSetup setup;
        c.change(setup);
        EXPECT_EQ(setup.checks().runtimeError(), c.expected) << c.name;
    }
}

TEST(UpdateTrustChecksTest, TrustedUrlsComeOnlyFromTheUpdateHostUnderTheFeedPath) {
    TrustSetup setup;
    const host::UpdateTrustChecks checks = setup.checks();
    // Port 443 is the https default, so writing it out changes nothing, and host names ignore
    // case. A bare ? still counts as a query. The directory row begins with the text
    // /updates/direct, so the prefix has to end at a slash. The path direct/./feed.xml stays
    // inside, while direct/../private/feed.xml leads to /updates/private/feed.xml, outside, also
    // with the dots written as %2e. An encoded slash, %2F, does not stand in for a separator.
    const std::pair<const char*, bool> cases[] = {
        {"https://updates.example.test/updates/direct/feed.xml", true},
        {"https://updates.example.test:443/updates/direct/feed.xml", true},
        {"https://UPDATES.example.test/updates/direct/feed.xml", true},
        {"https://updates.example.test/updates/direct/./feed.xml", true},
        {"https://updates.example.test:8443/updates/direct/feed.xml", false},
        {"http://updates.example.test/updates/direct/feed.xml", false},
        {"https://updates.example.test/updates/direct/feed.xml?x=1", false},
        {"https://updates.example.test/updates/direct/feed.xml?", false},
        {"https://updates.example.test/updates/direct/feed.xml#top", false},
        {"https://user@updates.example.test/updates/direct/feed.xml", false},
        {"https://user:pw@updates.example.test/updates/direct/feed.xml", false},
        {"https://updates.example.test/updates/direct", false},
        {"https://updates.example.test/updates/directory/feed.xml", false},
        {"https://updates.example.test/updates/direct/../private/feed.xml", false},
        {"https://updates.example.test/updates/direct/%2e%2e/private/feed.xml", false},
        {"https://updates.example.test/updates%2Fdirect/feed.xml", false},
        {"https://updates.example.test.evil.test/updates/direct/feed.xml", false},
    };
    for (const auto& [url, trusted] : cases) {
        EXPECT_EQ(checks.trustedURL(QUrl(QString::fromLatin1(url))), trusted) << url;
    }
}

TEST(UpdateTrustChecksTest, OnlyATestBuildServedFromThisMachineTakesPlainHttpOnAnyPort) {
    const std::pair<const char*, const char*> loopbackBuilds[] = {
        {"127.0.0.1", "http://127.0.0.1:8123/updates/direct/feed.xml"},
        {"localhost", "http://localhost:8123/updates/direct/feed.xml"},
    };
    for (const auto& [host, url] : loopbackBuilds) {
        TrustSetup setup;
        setup.settings.updateHost = QString::fromLatin1(host);
        // The exception needs this flag as well as a loopback host; the second table leaves the
        // flag unset, and the same http URL is refused.
        setup.settings.loopbackTestHost = true;
        const host::UpdateTrustChecks checks = setup.checks();
        EXPECT_TRUE(checks.trustedURL(QUrl(QString::fromLatin1(url)))) << url;
        // Everything else still holds: the host, the path and no query.
        QUrl other(QString::fromLatin1(url));
        // The copy keeps scheme, host and port, so only the path can cause the refusal.
        other.setPath(QStringLiteral("/elsewhere/feed.xml"));
        EXPECT_FALSE(checks.trustedURL(other)) << host;
        // Scheme, port and path match the accepted URL, but the host is not updateHost: the flag
        // widens scheme and port, not the host.
        EXPECT_FALSE(checks.trustedURL(
            QUrl(QStringLiteral("http://updates.example.test:8123/updates/direct/feed.xml"))))
            << host;
    }
    // A build for a real host never does, nor does any other build whose host is loopback:
    // https on the standard port only.
    struct Case {
        const char* updateHost;
        const char* url;
        bool trusted;
    };
    const Case cases[] = {
        {"updates.example.test", "http://127.0.0.1:8123/updates/direct/feed.xml", false},
        {"127.0.0.1", "http://127.0.0.1:8123/updates/direct/feed.xml", false},
        {"127.0.0.1", "http://127.0.0.1/updates/direct/feed.xml", false},
        {"127.0.0.1", "https://127.0.0.1:8123/updates/direct/feed.xml", false},
        {"localhost", "https://localhost:8443/updates/direct/feed.xml", false},
        {"127.0.0.1", "https://127.0.0.1:443/updates/direct/feed.xml", true},
        {"localhost", "https://localhost/updates/direct/feed.xml", true},
    };
    for (const Case& c : cases) {
        TrustSetup setup;
        setup.settings.updateHost = QString::fromLatin1(c.updateHost);
        EXPECT_EQ(setup.checks().trustedURL(QUrl(QString::fromLatin1(c.url))), c.trusted)
            << c.updateHost << " " << c.url;
    }
}

TEST(UpdateTrustChecksTest, ABuildMustRiseAndTheVersionMustNotFall) {
    // The first pair describes the offered release and the current pair the installed one; newer
    // is the expected answer.
    struct Case {
        const char* version;
        const char* build;
        const char* currentVersion;
        const char* currentBuild;
        bool newer;
    };
    // Build 11 over 10 is enough when the version stays at 1.2.3, but 1.2.4 with build 10 is
    // refused because the build did not rise, and 1.2.2 with build 11 because the version fell.
    // Parts compare as numbers: 1.10.0 beats 1.9.9 since 10 is above 9, where text order would say
    // otherwise. A last part of nine digits passes and one of ten does not. The installed side
    // must parse too, so 1.2.x, build 0 or an empty build gives false.
    const Case cases[] = {
        {"1.2.3", "11", "1.2.3", "10", true},
        {"1.2.4", "10", "1.2.3", "10", false},
        {"1.2.2", "11", "1.2.3", "10", false},
        {"1.10.0", "11", "1.9.9", "10", true},
        {"1.2.3", "+11", "1.2.3", "10", true},
        {"1.2.3", "1a", "1.2.3", "10", false},
        {"1.2.3", "11", "1.2.3", "0", false},
        {"1.2.3", "11", "1.2.3", "", false},
        {"01.2.3", "11", "1.2.3", "10", false},
        {"1.2", "11", "1.2.3", "10", false},
        {"1.2.3.4", "11", "1.2.3", "10", false},
        {"1.2.3 ", "11", "1.2.3", "10", false},
        {"v1.2.3", "11", "1.2.3", "10", false},
        {"1.2.1234567890", "11", "1.2.3", "10", false},
        {"1.2.123456789", "11", "1.2.3", "10", true},
        {"1.2.3", "11", "1.2.x", "10", false},
        {"0.0.0", "11", "0.0.0", "10", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::UpdateTrustChecks::releaseIsNewer(
                      QString::fromLatin1(c.version), QString::fromLatin1(c.build),
                      QString::fromLatin1(c.currentVersion), QString::fromLatin1(c.currentBuild)),
                  c.newer)
            << c.version << " build " << c.build << " against " << c.currentVersion << " build "
            << c.currentBuild;
    }
    // Longer than 32 characters, even when the numbers fit.
    EXPECT_FALSE(host::UpdateTrustChecks::releaseIsNewer(
        QStringLiteral("123456789.123456789.1234567890"), QStringLiteral("11"),
        QStringLiteral("1.2.3"), QStringLiteral("10")));
}

TEST(UpdateTrustChecksTest, ReleaseVettingRefusesEveryUnfitReleaseAsInvalid) {
    // Passes against the setup's version 1.2.3 and build 10. It sets no system bounds, so the
    // accepted first row also shows that both are optional. Being rebuilt for each row, it carries
    // no earlier change.
    const auto good = [] {
        host::UpdateRelease release;
        release.downloadUrl =
            QUrl(QStringLiteral("https://updates.example.test/updates/direct/1.2.4.tar"));
        release.displayVersion = QStringLiteral("1.2.4");
        release.buildVersion = QStringLiteral("11");
        release.contentLength = 1000;
        return release;
    };
    struct Case {
        const char* name;
        std::function<void(host::UpdateRelease&)> change;
        // False expects INVALID_RELEASE whatever the reason, so a row has to break just one rule
        // to prove that rule.
        bool accepted;
    };
    const Case cases[] = {
        {"a fit release", [](host::UpdateRelease&) {}, true},
        {"no download URL", [](host::UpdateRelease& r) { r.downloadUrl.reset(); }, false},
        {"download from another host",
         [](host::UpdateRelease& r) {
             r.downloadUrl = QUrl(QStringLiteral("https://cdn.test/updates/direct/a.tar"));
         },
         false},
        {"same build", [](host::UpdateRelease& r) { r.buildVersion = QStringLiteral("10"); },
         false},
        {"older version",
         [](host::UpdateRelease& r) { r.displayVersion = QStringLiteral("1.2.2"); }, false},
        {"needs a newer system",
         [](host::UpdateRelease& r) { r.minimumSystemVersion = QStringLiteral("2.37"); }, false},
        {"runs on this system",
         [](host::UpdateRelease& r) {
             // The setup's system is 2.36. The minimum lies below it and the maximum equals it, so
             // the upper bound is inclusive; the neighbouring rows fail with a minimum of 2.37 and
             // a maximum of 2.35.
             r.minimumSystemVersion = QStringLiteral("2.31");
             r.maximumSystemVersion = QStringLiteral("2.36");
         },
         true},
        {"too old for this system",
         [](host::UpdateRelease& r) { r.maximumSystemVersion = QStringLiteral("2.35"); }, false},
        {"unreadable system bound",
         [](host::UpdateRelease& r) { r.minimumSystemVersion = QStringLiteral("new"); }, false},
        {"empty download", [](host::UpdateRelease& r) { r.contentLength = 0; }, false},
        {"one byte", [](host::UpdateRelease& r) { r.contentLength = 1; }, true},
        {"exactly the largest size",
         [](host::UpdateRelease& r) { r.contentLength = host::UpdateTrustChecks::kLargestRelease; },
         true},
        {"one byte over the largest size",
         [](host::UpdateRelease& r) {
             // The row above accepts the limit itself; together with the rows for 0 and 1, this
             // gives an allowed range of 1 to kLargestRelease, both ends included.
             r.contentLength = host::UpdateTrustChecks::kLargestRelease + 1;
         },
         false},
    };
    TrustSetup setup;
    // One object serves all rows because the changes touch only the release, not the setup.
    const host::UpdateTrustChecks checks = setup.checks();
    for (const Case& c : cases) {
        host::UpdateRelease release = good();
        c.change(release);
        const std::optional<QString> error = checks.releaseError(release);
        // The explicit optional gives both branches of the conditional a common type, since
        // std::nullopt and a QString have none.
        EXPECT_EQ(error, c.accepted ? std::nullopt
                                    : std::optional<QString>(QStringLiteral("INVALID_RELEASE")))
            << c.name;
    }
}

} // namespace
