/*
 * Drives an update through an UpdateEngine and reports its stages as status maps. A check asked
 * for by the user builds the engine once, and the engine calls back here as it finds, downloads,
 * extracts and installs. Ending the program for an installation needs a permit from the safety
 * gate; without it the installation stays in waitingForIdle until resumeInstallation() tries
 * again. The request flags, the permit and the postponed continuation belong together, and
 * abandonInstallation() clears them together. A watchdog deals with an authorised installation
 * that leaves the program running.
 */
#include "host/DirectUpdaterController.h"

#include "host/HostLog.h"

namespace {

QCborValue updaterOptionalText(const std::optional<QString>& text) {
    // None becomes a CBOR null, so the key stays in the map.
    return text ? QCborValue(*text) : QCborValue(nullptr);
}

} // namespace

namespace host {

DirectUpdaterController::DirectUpdaterController(NativeUpdateSafetyGate& gate,
                                                 UpdateTrustChecks checks,
                                                 UpdateEngineFactory engineFactory,
                                                 std::function<void()> requestTermination,
                                                 std::chrono::milliseconds installWatchdog)
    : m_gate(gate)
    , m_checks(std::move(checks))
    , m_engineFactory(std::move(engineFactory))
    , m_requestTermination(std::move(requestTermination)) {
    // One expiry per start; installWatchdogExpired() starts the timer again when it needs another
    // round.
    m_installWatchdog.setSingleShot(true);
    m_installWatchdog.setTimerType(Qt::PreciseTimer);
    m_installWatchdog.setInterval(installWatchdog);
    // The lambda needs no guard for `this`: the timer is a member and cannot fire once the
    // controller is gone.
    QObject::connect(&m_installWatchdog, &QTimer::timeout, [this] { installWatchdogExpired(); });
}

DirectUpdaterController::~DirectUpdaterController() = default;

QCborMap DirectUpdaterController::capabilities() {
    QCborMap map;
    // On this channel the runtime checks are not run and nothing can be installed from here, but
    // the gate's state is still reported.
    if (m_checks.bundle().text(UpdateTrustChecks::kChannelKey) == QStringLiteral("appStore")) {
        map.insert(QStringLiteral("engine"), QStringLiteral("storeManaged"));
        map.insert(QStringLiteral("configured"), false);
        map.insert(QStringLiteral("canInstall"), false);
        map.insert(QStringLiteral("nativeSafetyWired"), m_gate.isWired());
        map.insert(QStringLiteral("captureStartAllowed"), m_gate.allowsNewCapture());
        map.insert(QStringLiteral("installPending"), m_installationRequested);
        map.insert(QStringLiteral("simulation"), false);
        map.insert(QStringLiteral("stage"), QStringLiteral("storeManaged"));
        map.insert(QStringLiteral("failure"), QCborValue(nullptr));
        return map;
    }
    // Asked once, so that "configured" and "failure" in one reply agree: a failure text goes with
    // false, null with true.
    const std::optional<QString> failure = m_checks.runtimeError();
    const bool configured = !failure.has_value();
    map.insert(QStringLiteral("engine"), QStringLiteral("feedUpdater"));
    map.insert(QStringLiteral("configured"), configured);
    // Needs both conditions: a valid configuration with an unwired gate still gives false.
    map.insert(QStringLiteral("canInstall"), configured && m_gate.isWired());
    map.insert(QStringLiteral("nativeSafetyWired"), m_gate.isWired());
    map.insert(QStringLiteral("captureStartAllowed"), m_gate.allowsNewCapture());
    map.insert(QStringLiteral("installPending"), m_installationRequested);
    map.insert(QStringLiteral("simulation"), false);
    map.insert(QStringLiteral("stage"), m_stage);
    // The stage's own failure and the download's percent travel on the statuses.
    map.insert(QStringLiteral("failure"), updaterOptionalText(failure));
    map.insert(QStringLiteral("cancelThroughStandardUI"), true);
    return map;
}

// The refusals are thrown before a status is emitted, so a refused check leaves m_stage as it was.
void DirectUpdaterController::checkForUpdates(bool userInitiated) {
    if (!userInitiated) {
        throw UpdateFailure(QStringLiteral("USER_CONFIRMATION_REQUIRED"));
    }
    if (m_installationRequested) {
        throw UpdateFailure(QStringLiteral("TERMINATION_UNCONFIRMED"));
    }
    if (const auto failure = m_checks.runtimeError()) {
        throw UpdateFailure(*failure);
    }
    if (!m_engine) {
        // Held locally until start() succeeds. After a failed start m_engine is still null, and
        // the next check builds a new engine.
        std::unique_ptr<UpdateEngine> engine = m_engineFactory ? m_engineFactory(*this) : nullptr;
        if (engine) {
            // Set before start(), so the automatic behaviour is already off when the engine begins
            // to run.
            engine->setAutomaticallyChecksForUpdates(false);
            engine->setAutomaticallyDownloadsUpdates(false);
            engine->setSendsSystemProfile(false);
        }
        if (!engine || !engine->start()) {
            qCWarning(log::updater) << "DirectUpdaterController: Updater failed to start";
            throw UpdateFailure(QStringLiteral("UPDATER_START_FAILED"));
        }
        m_engine = std::move(engine);
    }
    // Emitted before the engine is called, so a stage it reports from within that call is not
    // overwritten by "checking".
    emitStatus(QStringLiteral("checking"));
    m_engine->checkForUpdatesUserInitiated();
}

void DirectUpdaterController::resumeInstallation(bool userConfirmed) {
    if (!userConfirmed) {
        throw UpdateFailure(QStringLiteral("USER_CONFIRMATION_REQUIRED"));
    }
    // Something must be waiting: a stored continuation or a requested relaunch. A second resume
    // while the stage is "installing" is refused here.
    if (!m_installationRequested || m_stage != QStringLiteral("waitingForIdle") ||
        !(m_postponedInstallation || m_relaunchRequested)) {
        throw UpdateFailure(QStringLiteral("INVALID_HANDLE"));
    }
    // A refusal has already put the stage back to waitingForIdle and leaves the continuation in
    // place, so the user can try again later.
    if (!authorizeUpdateTermination()) {
        throw UpdateFailure(QStringLiteral("TERMINATION_UNCONFIRMED"));
    }
    if (m_postponedInstallation) {
        // Taken out before the call, so it runs once, and a didAbort() arriving from inside it
        // cannot destroy the function being executed.
        auto continuation = std::exchange(m_postponedInstallation, {});
        continuation();
    } else if (m_requestTermination) {
        m_requestTermination();
    }
}

// Decides whether the program may end now. A permit already held is reused, but canTerminate() is
// asked again on each call, so an earlier yes does not carry over.
bool DirectUpdaterController::authorizeUpdateTermination() {
    if (!m_installationRequested) {
        return false;
    }
    if (!m_installPermit) {
        m_installPermit = m_gate.acquire(true);
    }
    if (m_installPermit && m_gate.canTerminate(*m_installPermit)) {
        emitStatus(QStringLiteral("installing"));
        // Starting a timer that is already running begins the full interval anew.
        m_installWatchdog.start();
        return true;
    }
    // The permit is not kept while waiting; the next attempt acquires a new one.
    releasePermit();
    emitStatus(QStringLiteral("waitingForIdle"), QStringLiteral("TERMINATION_UNCONFIRMED"));
    return false;
}

// Gives back the permit but keeps the installation request, so a new check is still refused with
// TERMINATION_UNCONFIRMED.
void DirectUpdaterController::terminationDeclined() {
    releasePermit();
    emitStatus(QStringLiteral("waitingForIdle"), QStringLiteral("TERMINATION_UNCONFIRMED"));
}

std::optional<QString> DirectUpdaterController::feedURL() {
    return m_checks.bundle().text(UpdateTrustChecks::kFeedUrlKey);
}

// Runs the checks anew instead of relying on the answer checkForUpdates() got, so a failure that
// has arisen since is still seen. No value means go ahead.
std::optional<UpdateFailure> DirectUpdaterController::mayCheckForUpdates() {
    if (const auto failure = m_checks.runtimeError()) {
        return UpdateFailure(*failure);
    }
    return std::nullopt;
}

std::optional<UpdateFailure> DirectUpdaterController::vetRelease(const UpdateRelease& release) {
    if (const auto failure = m_checks.releaseError(release)) {
        return UpdateFailure(*failure);
    }
    return std::nullopt;
}

void DirectUpdaterController::didFindValidUpdate() {
    emitStatus(QStringLiteral("available"));
}

void DirectUpdaterController::willDownloadUpdate() {
    // Matches no real percentage, so the first 0 of a new download is sent as well.
    m_downloadPercent = -1;
    emitStatus(QStringLiteral("downloading"));
}

void DirectUpdaterController::didReceiveUpdateData(std::uint64_t received, std::uint64_t expected) {
    // Avoids dividing by an unknown size of zero and reporting more than 100 percent.
    if (expected == 0 || received > expected) {
        return;
    }
    // One status per whole percent, not one per network block.
    const int percent = static_cast<int>(received * 100 / expected);
    // The division truncates: of 1000 bytes, 195 and 199 both give 19 and send one status, and 200
    // gives 20 and sends the next.
    if (percent != m_downloadPercent) {
        m_downloadPercent = percent;
        emitStatus(QStringLiteral("downloading"), std::nullopt, percent);
    }
}

void DirectUpdaterController::willExtractUpdate() {
    emitStatus(QStringLiteral("verifying"));
}

void DirectUpdaterController::didExtractUpdate() {
    emitStatus(QStringLiteral("ready"));
}

// Emits no status. The relaunch flag lets resumeInstallation() go on without a continuation, by
// asking the program to end.
void DirectUpdaterController::willInstallUpdate() {
    m_installationRequested = true;
    m_relaunchRequested = true;
}

// False lets the relaunch go ahead at once and drops the continuation; true means it is stored
// until resumeInstallation() calls it.
bool DirectUpdaterController::shouldPostponeRelaunch(std::function<void()> continuation) {
    m_installationRequested = true;
    if (authorizeUpdateTermination()) {
        return false;
    }
    m_postponedInstallation = std::move(continuation);
    return true;
}

// Clears the installation before reporting, so whoever reacts to the status by reading
// capabilities() finds installPending false.
void DirectUpdaterController::didAbort(const UpdateEngineError& error) {
    abandonInstallation();
    finish(error);
}

void DirectUpdaterController::didFinishUpdateCycle(const std::optional<UpdateEngineError>& error) {
    if (error) {
        // A cycle that ends with an error takes the same path as an abort. Without one, a
        // requested installation keeps its stage instead of falling back to "idle".
        didAbort(*error);
    } else if (!m_installationRequested) {
        emitStatus(QStringLiteral("idle"));
    }
}

void DirectUpdaterController::emitStatus(const QString& stage,
                                         const std::optional<QString>& failure,
                                         std::optional<int> progress) {
    // Stored before the callback runs, so capabilities() read from inside it gives the new stage.
    m_stage = stage;
    // Percent statuses stay out of the log, where one download could add about a hundred lines.
    if (!progress) {
        qCInfo(log::updater).noquote()
            << QStringLiteral("DirectUpdaterController: Stage %1%2")
                   .arg(stage, failure ? QStringLiteral(" (%1)").arg(*failure) : QString());
    }
    if (m_onStatus) {
        QCborMap status;
        status.insert(QStringLiteral("stage"), stage);
        status.insert(QStringLiteral("simulation"), false);
        status.insert(QStringLiteral("upgradeConfirmed"), false);
        status.insert(QStringLiteral("failure"), updaterOptionalText(failure));
        // The download's progress rides on its "downloading" statuses as a whole percent.
        if (progress) {
            status.insert(QStringLiteral("progress"), *progress);
        }
        m_onStatus(status);
    }
}

void DirectUpdaterController::finish(const UpdateEngineError& error) {
    // Domain and code must both match, because a code has meaning only within its domain; the
    // remaining errors become "failed".
    if (error.domain == UpdateEngineError::kEngineDomain &&
        error.code == UpdateEngineError::kNoUpdateFound) {
        emitStatus(QStringLiteral("noUpdate"));
    } else if (error.domain == UpdateEngineError::kEngineDomain &&
               error.code == UpdateEngineError::kInstallationCancelled) {
        emitStatus(QStringLiteral("cancelled"), QStringLiteral("INSTALLER_CANCELLED"));
    } else {
        emitStatus(QStringLiteral("failed"), QStringLiteral("UPDATE_ENGINE_FAILED"));
    }
}

// Also runs for errors with no installation under way; stopping an idle timer and clearing empty
// state then change nothing.
void DirectUpdaterController::abandonInstallation() {
    m_installWatchdog.stop();
    m_installationRequested = false;
    m_relaunchRequested = false;
    m_postponedInstallation = {};
    releasePermit();
}

void DirectUpdaterController::releasePermit() {
    if (m_installPermit) {
        // Released before the reset, which destroys the value the gate needs. The emptied optional
        // makes a repeated call do nothing, so one permit is released once.
        m_gate.release(*m_installPermit);
        m_installPermit.reset();
    }
}

void DirectUpdaterController::installWatchdogExpired() {
    // The installation was authorised but the process is still here: whatever was meant to
    // end it did not. It is given up (the permit goes and captures may start again) only once
    // nothing is left that would still install when the program ends later; until then it
    // stays in force and the watchdog asks again.
    if (m_engine && !m_engine->stopPendingInstallation()) {
        qCWarning(log::updater) << "DirectUpdaterController: Installation did not end the "
                                   "program and its installer could not be stopped";
        // The request flag and permit are untouched here, so checkForUpdates() goes on refusing
        // until a later expiry can stop the installer.
        m_installWatchdog.start();
        return;
    }
    qCWarning(log::updater) << "DirectUpdaterController: Installation did not end the program; "
                               "giving it up";
    abandonInstallation();
    finish(UpdateEngineError{UpdateFailure::kDomain, UpdateFailure::kErrorCode});
}

} // namespace host
