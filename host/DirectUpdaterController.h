#pragma once

#include "host/NativeUpdateSafetyGate.h"
#include "host/UpdateEngine.h"
#include "host/UpdateEngineDelegate.h"
#include "host/UpdateTrustChecks.h"

#include <QCborMap>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace host {

// The updater of the directly distributed build. It starts the update engine at the first
// user-initiated check, answers the engine's questions (feed, may-check, vetting), turns the
// engine's steps into statuses, and holds an installation back until the safety gate lets
// the application exit, by an install permit and by postponing the relaunch.
// Main thread only.
class DirectUpdaterController final : public UpdateEngineDelegate {
public:
    using StatusCallback = std::function<void(const QCborMap&)>;
    // An authorised installation that has not ended the process by then is given up, so its
    // permit never keeps captures refused for the rest of the run.
    static constexpr std::chrono::milliseconds kInstallWatchdog{30'000};

    DirectUpdaterController(NativeUpdateSafetyGate& gate, UpdateTrustChecks checks,
                            UpdateEngineFactory engineFactory,
                            std::function<void()> requestTermination,
                            std::chrono::milliseconds installWatchdog = kInstallWatchdog);
    ~DirectUpdaterController() override;

    // The capability map of this build (direct or store).
    QCborMap capabilities();
    // Throw UpdateFailure.
    void checkForUpdates(bool userInitiated);
    void resumeInstallation(bool userConfirmed);
    bool authorizeUpdateTermination();
    void terminationDeclined();
    bool isUpdateInstallationPending() const { return m_installationRequested; }

    void setOnStatus(StatusCallback callback) { m_onStatus = std::move(callback); }
    const QString& stage() const { return m_stage; }
    const std::optional<NativeUpdateSafetyGate::Permit>& installPermit() const {
        return m_installPermit;
    }
    const UpdateTrustChecks& checks() const { return m_checks; }

    // The engine's questions and reports.
    std::optional<QString> feedURL() override;
    std::optional<UpdateFailure> mayCheckForUpdates() override;
    std::optional<UpdateFailure> vetRelease(const UpdateRelease& release) override;
    void didFindValidUpdate() override;
    void willDownloadUpdate() override;
    void didReceiveUpdateData(std::uint64_t received, std::uint64_t expected) override;
    void willExtractUpdate() override;
    void didExtractUpdate() override;
    void willInstallUpdate() override;
    bool shouldPostponeRelaunch(std::function<void()> continuation) override;
    void didAbort(const UpdateEngineError& error) override;
    void didFinishUpdateCycle(const std::optional<UpdateEngineError>& error) override;

private:
    void emitStatus(const QString& stage, const std::optional<QString>& failure = std::nullopt,
                    std::optional<int> progress = std::nullopt);
    void finish(const UpdateEngineError& error);
    void abandonInstallation();
    void releasePermit();
    void installWatchdogExpired();

    NativeUpdateSafetyGate& m_gate;
    UpdateTrustChecks m_checks;
    UpdateEngineFactory m_engineFactory;
    std::function<void()> m_requestTermination;
    StatusCallback m_onStatus;
    QString m_stage = QStringLiteral("unconfigured");
    bool m_installationRequested = false;
    std::optional<NativeUpdateSafetyGate::Permit> m_installPermit;
    std::function<void()> m_postponedInstallation;
    bool m_relaunchRequested = false;
    // The whole percent of the download last sent.
    int m_downloadPercent = -1;
    std::unique_ptr<UpdateEngine> m_engine;
    QTimer m_installWatchdog;
};

} // namespace host
