/*
 * Builds a passing set of inputs for update trust checks: settings, an information list, a
 * location, two fakes and a system version. A test edits the public fields first, then calls
 * checks() to build the object under test from them.
 */
#pragma once

#include "host/UpdateTrustChecks.h"
#include "tests/host/fakes/FakeCodeIdentityProvider.h"
#include "tests/host/fakes/FakeFileSystemProbe.h"

#include <nlohmann/json.hpp>

namespace hosttest {

// Bytes 1 to 32 encode to 44 base64 characters; settings and the information list both call this,
// so their keys match.
inline QString trustTestKey() {
    QByteArray key(32, '\0');
    for (int i = 0; i < 32; ++i) {
        key[i] = static_cast<char>(i + 1);
    }
    return QString::fromLatin1(key.toBase64());
}

// A copy that passes every check; each case changes one thing.
struct TrustSetup {
    host::UpdateTrustSettings settings{QStringLiteral("TEAMTEST01"),
                                       QStringLiteral("updates.example.test"), trustTestKey()};
    nlohmann::json info = {
        {"CFBundleIdentifier", "com.orvanta.app"},
        {"CFBundleShortVersionString", "1.2.3"},
        {"CFBundleVersion", "10"},
        {"OrvantaDistributionChannel", "direct"},
        {"UpdatePublicEDKey", trustTestKey().toStdString()},
        {"UpdateFeedURL", "https://updates.example.test/updates/direct/feed.xml"},
        {"UpdateVerifyBeforeExtraction", true},
        {"UpdateRequireSignedFeed", true},
        {"UpdateEnableAutomaticChecks", false},
        {"UpdateAllowAutomaticUpdates", false},
        {"UpdateInstallerHelperEnabled", true},
    };
    QString location = QStringLiteral("/opt/orvanta");
    FakeCodeIdentityProvider identity;
    FakeFileSystemProbe files;
    QString systemVersion = QStringLiteral("2.36");

    TrustSetup() {
        identity.identity = host::SigningIdentity{
            QStringLiteral("developerId"), QStringLiteral("TEAMTEST01"), QStringLiteral("abc")};
    }
    // Passes the addresses of identity and files, so keep this setup alive, and in place, while
    // the returned checks are in use.
    host::UpdateTrustChecks checks() {
        return host::UpdateTrustChecks(settings, host::BundleInfo(location, std::nullopt, info),
                                       &identity, &files, systemVersion);
    }
};

} // namespace hosttest
