/*
 * Decides whether the running copy may update itself, which URLs may serve it and which releases
 * it may take. runtimeError chains the checks of settings, signature, location and volume and
 * stops at the first failure code; releaseError puts the download address through the same
 * trustedURL as the feed, then compares versions, system bounds and size. An empty optional means
 * that a check passed. In the runtime checks a missing setting, identity provider or file probe is
 * a failure, not a pass.
 */
#include "host/UpdateTrustChecks.h"

#include "host/AppIdentityChannel.h"
#include "host/InstallLocation.h"
#include "host/platform/CodeIdentityProvider.h"
#include "host/platform/FileSystemProbe.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QVersionNumber>

#include <nlohmann/json.hpp>

#include <array>

#ifndef ORVANTA_UPDATE_HOST
#define ORVANTA_UPDATE_HOST "updates.invalid"
#endif
#ifndef ORVANTA_UPDATE_PUBLIC_KEY
#define ORVANTA_UPDATE_PUBLIC_KEY "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="
#endif

namespace {

// Three numbers, each "0" or up to nine digits without a leading zero.
const QRegularExpression& trustVersionPattern() {
    // Built on first use and then shared. Anchoring makes the whole text count, so 1.2.3-beta and
    // 1.2 are refused, as is 01.2.3 for its leading zero.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})\\.(0|[1-9][0-9]{0,8})")));
    return pattern;
}

std::optional<std::array<qint64, 3>> trustVersionParts(const QString& text) {
    // The longest text the pattern accepts has 29 characters, three times nine digits and two
    // dots, so this limit refuses no valid version and only keeps long input away from the
    // pattern.
    if (text.size() > host::UpdateTrustChecks::kLongestVersion) {
        return std::nullopt;
    }
    const QRegularExpressionMatch match = trustVersionPattern().match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    std::array<qint64, 3> parts{};
    for (int i = 0; i < 3; ++i) {
        // Group 0 is the whole match, hence i + 1. Nine digits at most cannot overflow the
        // conversion.
        parts[static_cast<std::size_t>(i)] = match.captured(i + 1).toLongLong();
    }
    return parts;
}

// A setting of the wrong type counts as missing.
std::optional<QString> trustText(const nlohmann::json& info, const char* key) {
    const auto found = info.find(key);
    if (found == info.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

// The text "true" or the number 1 gives no value, which differs from both true and false when
// configurationError compares it.
std::optional<bool> trustFlag(const nlohmann::json& info, const char* key) {
    const auto found = info.find(key);
    if (found == info.end() || !found->is_boolean()) {
        return std::nullopt;
    }
    return found->get<bool>();
}

bool trustIsUsableKey(const QString& text) {
    // Without the abort flag Qt skips characters outside the Base64 alphabet, and a damaged text
    // could still decode.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32) {
        return false;
    }
    for (char byte : decoded.decoded) {
        if (byte != 0) {
            return true;
        }
    }
    return false;
}

bool trustIsLoopbackHost(const QString& host) {
    // No name is looked up: QHostAddress reads literal addresses only, and any other name gives a
    // null address, which is not loopback.
    return host == QStringLiteral("localhost") || QHostAddress(host).isLoopback();
}

} // namespace

namespace host {

UpdateTrustSettings UpdateTrustSettings::builtIn() {
#ifdef ORVANTA_TEST_UPDATE_LOOPBACK
    constexpr bool loopbackTestHost = true;
#else
    constexpr bool loopbackTestHost = false;
#endif
    // The loopback flag needs both the test macro and a loopback host, so the macro alone relaxes
    // nothing for a build with another update host.
    return UpdateTrustSettings{QStringLiteral(ORVANTA_TEAM_ID), QStringLiteral(ORVANTA_UPDATE_HOST),
                               QStringLiteral(ORVANTA_UPDATE_PUBLIC_KEY),
                               loopbackTestHost &&
                                   trustIsLoopbackHost(QStringLiteral(ORVANTA_UPDATE_HOST))};
}

// The two pointers are not owned and must outlive this object. Either may be null; the checks that
// need it then fail with their own code.
UpdateTrustChecks::UpdateTrustChecks(UpdateTrustSettings settings, BundleInfo bundle,
                                     CodeIdentityProvider* identity, FileSystemProbe* files,
                                     QString systemVersion)
    : m_settings(std::move(settings))
    , m_bundle(std::move(bundle))
    , m_identity(identity)
    , m_files(files)
    , m_systemVersion(std::move(systemVersion)) {}

// The order decides which code is reported: a misplaced copy on a read-only volume gives
// UNEXPECTED_LOCATION, not READ_ONLY_LOCATION.
std::optional<QString> UpdateTrustChecks::runtimeError() const {
    if (auto error = configurationError(m_bundle.info())) {
        return error;
    }
    if (auto error = identityError()) {
        return error;
    }
    if (auto error = locationError()) {
        return error;
    }
    return volumeError();
}

std::optional<QString> UpdateTrustChecks::configurationError(const nlohmann::json& info) const {
    if (!info.is_object() || trustText(info, kChannelKey) != QStringLiteral("direct")) {
        return QStringLiteral("INVALID_CHANNEL");
    }
    const std::optional<QString> key = trustText(info, kPublicKeyKey);
    // Matching the compiled-in key is not enough: it must also decode to a usable one, so a bad
    // built-in value fails even when the bundle repeats it.
    if (!key || *key != m_settings.feedPublicKey || !trustIsUsableKey(*key)) {
        return QStringLiteral("SIGNING_NOT_CONFIGURED");
    }
    const std::optional<QString> feed = trustText(info, kFeedUrlKey);
    if (!feed) {
        return QStringLiteral("UNTRUSTED_ORIGIN");
    }
    // Qt's default mode would repair a malformed address; strict mode leaves it invalid, so it is
    // refused.
    const QUrl feedUrl(*feed, QUrl::StrictMode);
    if (!feedUrl.isValid() || !trustedURL(feedUrl)) {
        return QStringLiteral("UNTRUSTED_ORIGIN");
    }
    const std::pair<const char*, bool> switches[] = {
        {kVerifyBeforeExtractionKey, true}, {kRequireSignedFeedKey, true},
        {kAutomaticChecksKey, false},       {kAutomaticUpdatesKey, false},
        {kInstallerHelperKey, true},
    };
    for (const auto& [switchKey, required] : switches) {
        // A switch that is absent differs from either value, so even those required to be false
        // must be written out as false.
        if (trustFlag(info, switchKey) != required) {
            return QStringLiteral("INVALID_CONFIGURATION");
        }
    }
    return std::nullopt;
}

bool UpdateTrustChecks::trustedURL(const QUrl& url) const {
    // A test build whose update host is this machine is served over plain http on any port;
    // every other build accepts https on its standard port only.
    const bool loopbackHost =
        m_settings.loopbackTestHost && trustIsLoopbackHost(m_settings.updateHost);
    if (!url.isValid() || (url.scheme() != QStringLiteral("https") &&
                           !(loopbackHost && url.scheme() == QStringLiteral("http")))) {
        return false;
    }
    // QUrl gives the host in lower case; the setting is compared as it stands.
    if (url.host() != m_settings.updateHost) {
        return false;
    }
    // QUrl gives -1 when the address names no port, so https without a port and with 443 pass,
    // while 8443 does not.
    if (!loopbackHost && url.port() != -1 && url.port() != 443) {
        return false;
    }
    // Qt reports even an empty query or fragment as present, so a bare "?" or "#" at the end is
    // refused too.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasFragment() ||
        url.hasQuery()) {
        return false;
    }
    // The encoded path: an escaped slash must not make a prefix of its own.
    const QString path = url.path(QUrl::FullyEncoded);
    // For example, /updates/direct%2Ffeed keeps its escape in this form, lacks the prefix's last
    // slash and is refused.
    if (!path.startsWith(kFeedPathPrefix)) {
        return false;
    }
    // Decoded segments: "%2e%2e" is ".." too.
    const QStringList segments =
        url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Splitting after decoding means that "..%2Fx" also yields a ".." segment. Only whole segments
    // count, so a name like a..b passes.
    return !segments.contains(QStringLiteral(".."));
}

std::optional<QString> UpdateTrustChecks::releaseError(const UpdateRelease& release) const {
    const QString invalid = QStringLiteral("INVALID_RELEASE");
    if (!release.downloadUrl || !trustedURL(*release.downloadUrl)) {
        return invalid;
    }
    // A missing version becomes an empty text, which does not match the version pattern, so the
    // release is refused instead of passing as newer.
    const QString currentVersion = m_bundle.text("CFBundleShortVersionString").value_or(QString());
    const QString currentBuild = m_bundle.text("CFBundleVersion").value_or(QString());
    if (!releaseIsNewer(release.displayVersion, release.buildVersion, currentVersion,
                        currentBuild)) {
        return invalid;
    }
    if (!systemVersionWithin(release.minimumSystemVersion, release.maximumSystemVersion)) {
        return invalid;
    }
    // A length left at its default of 0 is refused. The upper bound, 512 MiB, is itself still
    // allowed.
    if (release.contentLength < 1 || release.contentLength > kLargestRelease) {
        return invalid;
    }
    return std::nullopt;
}

bool UpdateTrustChecks::releaseIsNewer(const QString& version, const QString& build,
                                       const QString& currentVersion, const QString& currentBuild) {
    const auto parts = trustVersionParts(version);
    const auto currentParts = trustVersionParts(currentVersion);
    if (!parts || !currentParts) {
        return false;
    }
    // A build that does not read gives 0, which never passes below.
    const std::int64_t releaseBuild = AppIdentityChannel::parseBuild(build);
    const std::int64_t runningBuild = AppIdentityChannel::parseBuild(currentBuild);
    // Arrays compare number by number from the left, so 1.10.0 is above 1.9.0. From 1.4.0 build
    // 56, 1.4.0 build 57 passes, but 1.3.9 build 60 fails because the version falls.
    return runningBuild >= 1 && runningBuild < releaseBuild && !(*parts < *currentParts);
}

std::optional<QString> UpdateTrustChecks::identityError() const {
    // One code covers a wrong identifier, a missing provider, an absent or different team and
    // another signing flavor.
    const QString mismatch = QStringLiteral("IDENTITY_MISMATCH");
    if (m_bundle.text("CFBundleIdentifier") != kBundleIdentifier || !m_identity) {
        return mismatch;
    }
    const SigningIdentity identity = m_identity->currentSigningIdentity();
    if (!identity.teamId || *identity.teamId != m_settings.teamId ||
        identity.flavor != QStringLiteral("developerId")) {
        return mismatch;
    }
    return std::nullopt;
}

std::optional<QString> UpdateTrustChecks::locationError() const {
    const QString unexpected = QStringLiteral("UNEXPECTED_LOCATION");
    if (!m_files) {
        return unexpected;
    }
    // Judged by the resolved path, unlike volumeError, which keeps the path as the bundle gives
    // it.
    const std::optional<QString> resolved = m_files->resolvedPath(m_bundle.location());
    if (!resolved || !InstallLocation::isExpected(*m_files, QDir::cleanPath(*resolved))) {
        return unexpected;
    }
    return std::nullopt;
}

std::optional<QString> UpdateTrustChecks::volumeError() const {
    const QString readOnly = QStringLiteral("READ_ONLY_LOCATION");
    if (!m_files) {
        return readOnly;
    }
    // Unresolved: the volume the copy is reached through.
    const QString location = m_bundle.location();
    const std::optional<bool> flag = m_files->isReadOnlyVolume(location);
    // A volume whose state cannot be told counts as read-only.
    if (!flag || *flag) {
        return readOnly;
    }
    // An installation replaces the folder beside its parent: both must be ours to change,
    // so a root-owned copy counts as read-only.
    const QString parent = QFileInfo(QDir::cleanPath(location)).absolutePath();
    // The parent comes from the cleaned path because QFileInfo would take a trailing slash as
    // ending the folder part: /opt/app/ would give /opt/app instead of /opt.
    if (!m_files->isWritableFolder(location) || !m_files->isWritableFolder(parent)) {
        return readOnly;
    }
    return std::nullopt;
}

bool UpdateTrustChecks::systemVersionWithin(const QString& minimum, const QString& maximum) const {
    // Both bounds are inclusive and compared by number, so 2.9 lies below 2.35. An unreadable
    // running version matters only when a bound is set, and then refuses the release.
    const QVersionNumber running = QVersionNumber::fromString(m_systemVersion);
    if (!minimum.isEmpty()) {
        const QVersionNumber bound = QVersionNumber::fromString(minimum);
        if (bound.isNull() || running.isNull() || running < bound) {
            return false;
        }
    }
    if (!maximum.isEmpty()) {
        const QVersionNumber bound = QVersionNumber::fromString(maximum);
        // Extra segments count as higher: a running 2.35.1 is above a maximum of 2.35.
        if (bound.isNull() || running.isNull() || running > bound) {
            return false;
        }
    }
    return true;
}

} // namespace host
