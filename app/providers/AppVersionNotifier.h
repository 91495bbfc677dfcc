#pragma once

#include "app/models/VersionCheckState.h"
#include "app/services/version/VersionCheckService.h"
#include "toolkit/state/StateNotifier.h"

#include <QDateTime>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

namespace toolkit {
class Preferences;
}

// The version-check state of the run: the throttled start-up check, the manual check, the
// skipped release, the pending upgrade and its confirmation, and the consent-gated update
// events. UI thread only; lives for the run.
class AppVersionNotifier : public QObject, public toolkit::state::StateNotifier<VersionCheckState> {
    Q_OBJECT
public:
    static inline const QString kLastCheckTime = QStringLiteral("app_version_last_check_time");
    static inline const QString kLastCheckRelease =
        QStringLiteral("app_version_last_check_release_v2");
    // The last answer when it made updating mandatory, kept beside the last-check record so
    // that quitting and reopening does not lift the gate.
    static inline const QString kLastMandatoryResponse =
        QStringLiteral("app_version_last_mandatory_response_v2");
    static inline const QString kSkipRelease = QStringLiteral("app_version_skip_release_v2");
    static inline const QString kPendingUpgrade = QStringLiteral("app_version_pending_upgrade_v2");
    static inline const QString kChannel = QStringLiteral("direct");

    struct Dependencies {
        std::shared_ptr<VersionCheckService> service;
        VersionCheckService::UpdateEventSender sendUpdateEvent;
        std::shared_ptr<toolkit::Preferences> preferences;
        // Opens an https address in the browser; true when it opened.
        std::function<QCoro::Task<bool>(QString url)> openUrl;
        std::function<QDateTime()> clock; // local time
    };

    explicit AppVersionNotifier(Dependencies dependencies, QObject* parent = nullptr);

    const std::shared_ptr<VersionCheckService>& service() const { return m_deps.service; }

    // Never fail.
    QCoro::Task<void> checkOnAppStart();
    QCoro::Task<void> checkForUpdate();
    bool shouldCheckForUpdate() const;

    bool isVersionSkipped(const QString& version, qint64 build) const;
    QCoro::Task<void> skipVersion(QString version, qint64 build);

    QCoro::Task<void> recordPromptPresented(VersionCheckResponse response);
    // True when the download page was opened. Only an https address counts as a link.
    QCoro::Task<bool> openDownload(VersionCheckResponse response);
    QCoro::Task<void> confirmPendingUpgradeOnSuccessfulStart();

    // The address of the response's download page when it is one this build opens.
    static std::optional<QString> downloadLink(const VersionCheckResponse& response);
    QString releaseKey(const QString& version, std::optional<qint64> build) const;
    QString runningReleaseKey() const;

private:
    QCoro::Task<std::optional<VersionCheckResponse>> runCheck();
    QString outcomeKey(const VersionCheckResponse& response, bool flag) const;
    void publishSuccess(const VersionCheckResponse& response, bool skippedOptional);
    void saveLastCheckTime(const VersionCheckResponse& response);
    void savePendingUpgrade(const VersionCheckResponse& response);
    void reportDownloadOutcome(const VersionCheckResponse& response, bool opened);
    std::optional<VersionCheckResponse> restoredMandatoryResponse() const;
    QDateTime now() const;

    Dependencies m_deps;
    QSet<QString> m_promptedReleases;
    QSet<QString> m_reportedDownloads;
    bool m_upgradeConfirmationAttempted = false;
};
