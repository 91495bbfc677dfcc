#pragma once

#include "host/UpdateRelease.h"
#include "host/platform/BundleInfo.h"

#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace host {

class CodeIdentityProvider;
class FileSystemProbe;

// The build's own trust settings: the maker's team, the one host feeds and downloads come
// from, and the public key the feeds are signed with.
struct UpdateTrustSettings {
    QString teamId;
    QString updateHost;
    QString feedPublicKey;
    // Plain http on any port from a loopback update host: only a test build that serves its
    // updates from this machine sets it.
    bool loopbackTestHost = false;

    // The values compiled into this build.
    static UpdateTrustSettings builtIn();
};

// Whether the running copy may update itself, which feed and download URLs it may use and
// which releases it may accept. Nothing is cached: the bundle, the signature and the file
// system are read afresh at every call. Each check answers its first failure as a code.
class UpdateTrustChecks {
public:
    // Keys of the information list that the checks read.
    static constexpr const char* kChannelKey = "OrvantaDistributionChannel";
    static constexpr const char* kPublicKeyKey = "UpdatePublicEDKey";
    static constexpr const char* kFeedUrlKey = "UpdateFeedURL";
    static constexpr const char* kVerifyBeforeExtractionKey = "UpdateVerifyBeforeExtraction";
    static constexpr const char* kRequireSignedFeedKey = "UpdateRequireSignedFeed";
    static constexpr const char* kAutomaticChecksKey = "UpdateEnableAutomaticChecks";
    static constexpr const char* kAutomaticUpdatesKey = "UpdateAllowAutomaticUpdates";
    static constexpr const char* kInstallerHelperKey = "UpdateInstallerHelperEnabled";

    static inline const QString kBundleIdentifier = QStringLiteral("com.orvanta.app");
    static inline const QString kFeedPathPrefix = QStringLiteral("/updates/direct/");
    static constexpr int kLongestVersion = 32;
    static constexpr std::uint64_t kLargestRelease = 536870912;

    // `systemVersion` is the running system's version that a release's bounds are compared
    // with (the C library's, which decides whether a prebuilt program runs).
    UpdateTrustChecks(UpdateTrustSettings settings, BundleInfo bundle,
                      CodeIdentityProvider* identity, FileSystemProbe* files,
                      QString systemVersion);

    // Configuration, signing identity, install location, then a writable volume.
    std::optional<QString> runtimeError() const;
    std::optional<QString> configurationError(const nlohmann::json& info) const;
    bool trustedURL(const QUrl& url) const;
    // "INVALID_RELEASE" or none.
    std::optional<QString> releaseError(const UpdateRelease& release) const;

    // The build must rise and the version must not fall.
    static bool releaseIsNewer(const QString& version, const QString& build,
                               const QString& currentVersion, const QString& currentBuild);

    const BundleInfo& bundle() const { return m_bundle; }

private:
    std::optional<QString> identityError() const;
    std::optional<QString> locationError() const;
    std::optional<QString> volumeError() const;
    bool systemVersionWithin(const QString& minimum, const QString& maximum) const;

    UpdateTrustSettings m_settings;
    BundleInfo m_bundle;
    CodeIdentityProvider* m_identity;
    FileSystemProbe* m_files;
    QString m_systemVersion;
};

} // namespace host
