#pragma once

#include "app/core/network/HttpClient.h"
#include "app/models/ReleaseVersions.h"
#include "app/models/VersionCheckResponse.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Asks the service whether the running copy is current, and reports update events. One per
// run (versionCheckServiceProvider). Runs on the UI thread.
class VersionCheckService {
public:
    // Sends a request with the given access token.
    using RequestFunction = std::function<QCoro::Task<HttpResponse>(QString accessToken)>;
    // Hands a request function an access token under the user's consent; answers a locally
    // made 403 without sending when consent is off.
    using UpdateEventSender = std::function<QCoro::Task<HttpResponse>(RequestFunction)>;

    // The check has no bound of its own in the service contract; a reply that never comes
    // must still end as an error.
    static constexpr std::chrono::seconds kCheckTimeout{15};
    static constexpr std::chrono::seconds kEventTimeout{15};
    static inline const QString kFallbackVersion = QStringLiteral("1.0.0");
    static inline const QString kStatusFailure = QStringLiteral("版本检查失败，状态码: ");
    static inline const QString kInvalidReleaseIdentity = ReleaseVersions::kInvalidReleaseIdentity;

    struct Dependencies {
        std::shared_ptr<HttpClient> httpClient;
        QString apiBaseUrl; // ends in /api/v1
        QString platform;
        std::function<std::optional<QString>()> versionLoader;
        std::function<std::optional<QString>()> buildNumberLoader;
        std::chrono::milliseconds checkTimeout = kCheckTimeout;
    };

    explicit VersionCheckService(Dependencies dependencies);

    const QString& platform() const { return m_deps.platform; }
    QString getCurrentVersion() const;
    std::optional<qint64> getCurrentBuildNumber() const;

    // Throws toolkit::FormatError for a malformed reply, std::runtime_error with the status
    // text for another status, NetworkError / toolkit::TimeoutError below HTTP.
    QCoro::Task<VersionCheckResponse> checkForUpdate();

    // Each answers true only when the service accepted the event; never throws.
    QCoro::Task<bool> submitUpgradeConfirmed(UpdateEventSender sender, QString sourceVersion,
                                             QString targetVersion);
    QCoro::Task<bool> submitPromptPresented(UpdateEventSender sender, QString currentVersion,
                                            QString latestVersion);
    QCoro::Task<bool> submitDownloadOpened(UpdateEventSender sender, QString currentVersion,
                                           bool opened, QString latestVersion);
    QCoro::Task<bool> submitUpdateEvent(UpdateEventSender sender, QString event, QString result,
                                        QString sourceVersion, QString targetVersion,
                                        std::optional<QString> errorCode = std::nullopt);

    // ReleaseVersions::normalize: "v2.3 " -> "2.3.0", "2.03.1+77" -> "2.3.1"; nothing for text
    // that is not 1 to 3 numeric parts of at most 4294967295.
    static std::optional<QString> normalizeMetricVersion(const QString& text);
    // ReleaseVersions::compare: -1, 0 or 1 by version parts, then build; throws
    // toolkit::FormatError "Invalid release identity" for a bad version or a negative build.
    static int compareReleases(const QString& versionA, qint64 buildA, const QString& versionB,
                               qint64 buildB);

private:
    QUrl endpoint(const QString& path) const;

    Dependencies m_deps;
};
