/*
 * Runs the app's version checks and keeps their outcome across restarts. The start-up check is
 * throttled and honours a skipped release, while the manual one does neither; both go through
 * runCheck, publishSuccess and saveLastCheckTime. Opening a download records a pending upgrade,
 * which a later start confirms to the service once the target release is the one running.
 * Preferences hold what must survive a restart, and two in-memory sets keep update events from
 * being sent twice in a run. After a wait, members may be touched only if the notifier still
 * exists.
 */
#include "app/providers/AppVersionNotifier.h"

#include "app/core/DetachedTask.h"
#include "toolkit/core/BoundedJson.h"
#include "toolkit/plugins/preferences/Preferences.h"

#include <QPointer>

namespace {

// Carries no zone offset, so shouldCheckForUpdate reads it back as local time, matching the clock.
const QString kLocalTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// A missing build gets its own text, so a version without one does not share a key with a numbered
// build.
QString buildText(std::optional<qint64> build) {
    return build ? QString::number(*build) : QStringLiteral("null");
}

} // namespace

AppVersionNotifier::AppVersionNotifier(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , StateNotifier(VersionCheckState{})
    , m_deps(std::move(dependencies)) {
    if (!m_deps.clock) {
        m_deps.clock = [] { return QDateTime::currentDateTime(); };
    }
    // A mandatory answer for this very release outlives a restart; the next start-up check
    // is due and replaces it.
    if (auto mandatory = restoredMandatoryResponse()) {
        // Status idle with a response set: the mandatory update is known again before any check
        // has run.
        setState(VersionCheckState{}.copyWith(
            VersionCheckStatus::idle, VersionCheckState::Changes().withResponse(mandatory)));
    }
}

QDateTime AppVersionNotifier::now() const {
    return m_deps.clock();
}

// Version 1.4.0 with build 12 gives the platform, then "|direct|1.4.0+12". Stored skip and
// last-check records are compared with this text, so changing the format makes existing ones stop
// matching.
QString AppVersionNotifier::releaseKey(const QString& version, std::optional<qint64> build) const {
    return m_deps.service->platform() + QLatin1Char('|') + kChannel + QLatin1Char('|') + version +
           QLatin1Char('+') + buildText(build);
}

QString AppVersionNotifier::runningReleaseKey() const {
    return releaseKey(m_deps.service->getCurrentVersion(), m_deps.service->getCurrentBuildNumber());
}

// Identifies an event by both releases and a flag, ending for example in
// "|1.4.0+12|1.5.0+15|true". The flag tells an opened download from a failed one; prompts pass
// true throughout and have their own set.
QString AppVersionNotifier::outcomeKey(const VersionCheckResponse& r, bool flag) const {
    return m_deps.service->platform() + QLatin1Char('|') + kChannel + QLatin1Char('|') +
           r.currentVersion + QLatin1Char('+') + buildText(r.currentBuildNumber) +
           QLatin1Char('|') + r.latestVersion + QLatin1Char('+') +
           QString::number(r.latestBuildNumber) + QLatin1Char('|') +
           (flag ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<VersionCheckResponse> AppVersionNotifier::restoredMandatoryResponse() const {
    try {
        // The stored answer counts only for the release it was given to; after an upgrade the keys
        // differ and the old demand is ignored.
        if (!m_deps.preferences ||
            m_deps.preferences->getString(kLastCheckRelease) != runningReleaseKey()) {
            return std::nullopt;
        }
        const auto text = m_deps.preferences->getString(kLastMandatoryResponse);
        if (!text) {
            return std::nullopt;
        }
        auto response =
            VersionCheckResponse::fromJson(toolkit::BoundedJson::parseOrThrow(text->toStdString()));
        // The flag is tested again on the parsed answer, and unreadable text ends in the catch
        // below, so only a proper mandatory answer is restored.
        return response.mustUpdate ? std::optional(response) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// Due when the record is missing, unreadable or from another release, when a day has passed, or
// while an update is mandatory. Any exception also means due, so broken preferences do not
// suppress checks.
bool AppVersionNotifier::shouldCheckForUpdate() const {
    try {
        const auto release = m_deps.preferences->getString(kLastCheckRelease);
        if (!release || *release != runningReleaseKey()) {
            return true;
        }
        const auto stored = m_deps.preferences->getString(kLastCheckTime);
        if (!stored) {
            return true;
        }
        // Text that does not parse gives an invalid time, which the next test treats as no record.
        const QDateTime last = QDateTime::fromString(*stored, Qt::ISODateWithMs);
        if (!last.isValid()) {
            return true;
        }
        // Whole hours, truncated toward zero: a stored time in the future is not due.
        if (last.secsTo(now()) / 3600 >= 24) {
            return true;
        }
        // A mandatory answer is asked for again at each start, even within the 24 hours, so the
        // demand ends as soon as the service withdraws it.
        return state().response && state().response->mustUpdate;
    } catch (...) {
        return true;
    }
}

// Publishes checking, asks the service and publishes the failure; answers the response, or
// nothing after a failure or when this notifier went away meanwhile.
QCoro::Task<std::optional<VersionCheckResponse>> AppVersionNotifier::runCheck() {
    // Becomes null when the notifier is destroyed during the wait.
    QPointer<AppVersionNotifier> self(this);
    setState(state().copyWith(VersionCheckStatus::checking));
    std::shared_ptr<VersionCheckService> service = m_deps.service;
    try {
        auto check = service->checkForUpdate();
        VersionCheckResponse response = co_await std::move(check);
        // Both callers rely on this: a response means the notifier still exists, so they may go on
        // to its members, and an empty answer makes them stop.
        co_return self ? std::optional(std::move(response)) : std::nullopt;
    } catch (const std::exception& failure) {
        if (self) {
            setState(state().copyWith(
                VersionCheckStatus::error,
                VersionCheckState::Changes().withError(QString::fromUtf8(failure.what()))));
        }
    }
    co_return std::nullopt;
}

QCoro::Task<void> AppVersionNotifier::checkOnAppStart() {
    try {
        // Started before the throttle test, so a finished upgrade is confirmed even when no check
        // is due. It is not awaited and does not delay the check.
        runDetached(confirmPendingUpgradeOnSuccessfulStart(),
                    QStringLiteral("Upgrade confirmation"));
        if (!shouldCheckForUpdate()) {
            co_return;
        }
        auto check = runCheck();
        const auto response = co_await std::move(check);
        if (!response) {
            co_return;
        }
        // A mandatory update is shown even if its release was skipped earlier.
        const bool skippedOptional =
            response->needsUpdate && !response->mustUpdate &&
            isVersionSkipped(response->latestVersion, response->latestBuildNumber);
        publishSuccess(*response, skippedOptional);
        // Runs for a skipped release too, so the 24 hours start again. A failed check returned
        // earlier and stores nothing, which leaves the next start due.
        saveLastCheckTime(*response);
    } catch (...) {
    }
}

// A manual check always shows what the service answered, a skipped release included.
QCoro::Task<void> AppVersionNotifier::checkForUpdate() {
    try {
        // Does not ask shouldCheckForUpdate, yet its success is saved and so postpones the next
        // start-up check.
        auto check = runCheck();
        const auto response = co_await std::move(check);
        if (response) {
            publishSuccess(*response, false);
            saveLastCheckTime(*response);
        }
    } catch (...) {
    }
}

void AppVersionNotifier::publishSuccess(const VersionCheckResponse& response,
                                        bool skippedOptional) {
    if (skippedOptional) {
        // A skipped release looks like no news: the earlier response and error are cleared, but
        // the time of the check is still recorded.
        setState(state().copyWith(VersionCheckStatus::idle, VersionCheckState::Changes()
                                                                .withResponse(std::nullopt)
                                                                .withError(std::nullopt)
                                                                .withLastChecked(now())));
        return;
    }
    setState(state().copyWith(VersionCheckStatus::success, VersionCheckState::Changes()
                                                               .withResponse(response)
                                                               .withError(std::nullopt)
                                                               .withLastChecked(now())));
}

void AppVersionNotifier::saveLastCheckTime(const VersionCheckResponse& response) {
    try {
        toolkit::Preferences& preferences = *m_deps.preferences;
        preferences.setString(kLastCheckTime, now().toString(kLocalTimeFormat));
        // Stores the running release, not the one offered, so installing another release makes a
        // check due at once.
        preferences.setString(kLastCheckRelease, runningReleaseKey());
        if (response.mustUpdate) {
            preferences.setString(kLastMandatoryResponse,
                                  QString::fromStdString(response.toJson().dump()));
        } else {
            // Without this, the next start would restore a mandatory answer that the service has
            // since dropped.
            preferences.remove(kLastMandatoryResponse);
        }
    } catch (...) {
    }
}

bool AppVersionNotifier::isVersionSkipped(const QString& version, qint64 build) const {
    try {
        // With nothing stored the comparison is false. A read failure also counts as not skipped,
        // so the update is shown rather than hidden.
        return m_deps.preferences->getString(kSkipRelease) == releaseKey(version, build);
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> AppVersionNotifier::skipVersion(QString version, qint64 build) {
    try {
        // One release is remembered at a time: skipping 1.6.0 replaces an earlier skip of 1.5.0.
        // The current state is left as it is.
        m_deps.preferences->setString(kSkipRelease, releaseKey(version, build));
    } catch (...) {
    }
    co_return;
}

QCoro::Task<void> AppVersionNotifier::recordPromptPresented(VersionCheckResponse response) {
    const QString key = outcomeKey(response, true);
    if (m_promptedReleases.contains(key)) {
        co_return;
    }
    // Marked before sending, so a second call during the wait does not send again. A failed report
    // is not repeated in this run either.
    m_promptedReleases.insert(key);
    std::shared_ptr<VersionCheckService> service = m_deps.service;
    auto report = service->submitPromptPresented(m_deps.sendUpdateEvent, response.currentVersion,
                                                 response.latestVersion);
    co_await std::move(report);
}

// Accepts the trimmed text only if it parses strictly, uses https and names a host. QUrl
// lowercases the scheme, so a link written with HTTPS passes as well. The result is the trimmed
// text itself, not QUrl's rewritten form.
std::optional<QString> AppVersionNotifier::downloadLink(const VersionCheckResponse& response) {
    if (!response.downloadUrl) {
        return std::nullopt;
    }
    const QString text = response.downloadUrl->trimmed();
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Opens the page, then records the pending upgrade and reports the outcome. Without a usable link
// it answers false and reports nothing.
QCoro::Task<bool> AppVersionNotifier::openDownload(VersionCheckResponse response) {
    QPointer<AppVersionNotifier> self(this);
    const auto link = downloadLink(response);
    if (!link) {
        co_return false;
    }
    bool opened = false;
    try {
        // With no opener set, opened stays false and is reported as a failed attempt.
        if (m_deps.openUrl) {
            auto opening = m_deps.openUrl(*link);
            opened = co_await std::move(opening);
        }
    } catch (...) {
        opened = false;
    }
    // The answer is still valid for the caller, but recording and reporting need the members.
    if (!self) {
        co_return opened;
    }
    if (opened) {
        savePendingUpgrade(response);
    }
    reportDownloadOutcome(response, opened);
    co_return opened;
}

void AppVersionNotifier::reportDownloadOutcome(const VersionCheckResponse& response, bool opened) {
    // Success and failure have separate keys: two failed attempts followed by a successful one
    // send two reports.
    const QString key = outcomeKey(response, opened);
    if (m_reportedDownloads.contains(key)) {
        return;
    }
    m_reportedDownloads.insert(key);
    runDetached(m_deps.service->submitDownloadOpened(m_deps.sendUpdateEvent,
                                                     response.currentVersion, opened,
                                                     response.latestVersion),
                QStringLiteral("Download report"));
}

// Remembers which upgrade the user set out on, replacing an earlier record. If a version does not
// normalize or a build is missing or below 1, nothing is written and the earlier record stays.
void AppVersionNotifier::savePendingUpgrade(const VersionCheckResponse& response) {
    try {
        const auto source = VersionCheckService::normalizeMetricVersion(response.currentVersion);
        const auto target = VersionCheckService::normalizeMetricVersion(response.latestVersion);
        if (!source || !target || !response.currentBuildNumber ||
            *response.currentBuildNumber < 1 || response.latestBuildNumber < 1) {
            return;
        }
        nlohmann::ordered_json record;
        record["source_version"] = source->toStdString();
        record["target_version"] = target->toStdString();
        record["source_build_number"] = *response.currentBuildNumber;
        record["target_build_number"] = response.latestBuildNumber;
        record["platform"] = m_deps.service->platform().toStdString();
        record["channel"] = kChannel.toStdString();
        m_deps.preferences->setString(kPendingUpgrade, QString::fromStdString(record.dump()));
    } catch (...) {
    }
}

// Confirms an upgrade only when the running release is exactly the recorded target. With a record
// from 1.4.0 build 12 to 1.5.0 build 15, running 1.5.0 build 15 passes, while 1.5.0 build 14
// stops.
QCoro::Task<void> AppVersionNotifier::confirmPendingUpgradeOnSuccessfulStart() {
    // Set on the first call, before any wait, so there is one attempt per run whatever its
    // outcome.
    if (std::exchange(m_upgradeConfirmationAttempted, true)) {
        co_return;
    }
    QPointer<AppVersionNotifier> self(this);
    try {
        const auto text = m_deps.preferences->getString(kPendingUpgrade);
        if (!text) {
            co_return;
        }
        const nlohmann::json record = toolkit::BoundedJson::parse(text->toStdString());
        // The contains test must come first: indexing a const JSON object with a missing key is
        // undefined.
        const auto isText = [&](const char* key) {
            return record.contains(key) && record[key].is_string();
        };
        const auto isBuild = [&](const char* key) {
            return record.contains(key) && record[key].is_number_integer() &&
                   record[key].get<qint64>() > 0;
        };
        if (!record.is_object() || !isText("source_version") || !isText("target_version") ||
            !isBuild("source_build_number") || !isBuild("target_build_number") ||
            !isText("platform") || !isText("channel") ||
            record["platform"].get<std::string>() != m_deps.service->platform().toStdString() ||
            record["channel"].get<std::string>() != kChannel.toStdString()) {
            co_return;
        }
        const QString source = QString::fromStdString(record["source_version"].get<std::string>());
        const QString target = QString::fromStdString(record["target_version"].get<std::string>());
        const qint64 sourceBuild = record["source_build_number"].get<qint64>();
        const qint64 targetBuild = record["target_build_number"].get<qint64>();
        const auto running =
            VersionCheckService::normalizeMetricVersion(m_deps.service->getCurrentVersion());
        // An empty running version is ruled out first; otherwise two versions that both fail to
        // normalize would compare equal. The record stays, so an upgrade that is not yet installed
        // is looked at again on the next start.
        if (!running || running != VersionCheckService::normalizeMetricVersion(target) ||
            m_deps.service->getCurrentBuildNumber() != targetBuild) {
            co_return;
        }
        // The source must rank below the target; an equal or higher one is no upgrade.
        if (VersionCheckService::compareReleases(source, sourceBuild, target, targetBuild) >= 0) {
            co_return;
        }
        // Local copies, because the code after the wait must work even if the notifier is gone by
        // then.
        std::shared_ptr<VersionCheckService> service = m_deps.service;
        std::shared_ptr<toolkit::Preferences> preferences = m_deps.preferences;
        auto confirmation = service->submitUpgradeConfirmed(m_deps.sendUpdateEvent, source, target);
        const bool accepted = co_await std::move(confirmation);
        // The record goes only once the confirmation was accepted; otherwise the next start tries
        // again.
        if (accepted) {
            preferences->remove(kPendingUpgrade);
        }
    } catch (...) {
    }
}
