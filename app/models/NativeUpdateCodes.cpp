/*
 * Holds the host updater's words as string sets and answers membership questions about them. Each
 * set is a function-local static, built on the first call and kept afterwards. The status reader
 * uses the failure, stage and phase sets to decide what to accept, while the two smaller groups
 * pick out stages and failures with a shared meaning. Matching is exact, including upper and lower
 * case.
 */
#include "app/models/NativeUpdateCodes.h"

namespace native_update_codes {

namespace {

// Builds a set from plain literals; a name listed twice would simply be stored once.
QSet<QString> nativeUpdateSet(std::initializer_list<const char*> names) {
    QSet<QString> set;
    for (const char* name : names) {
        set.insert(QString::fromLatin1(name));
    }
    return set;
}

} // namespace

bool isKnownFailure(const QString& code) {
    // "INTERNAL_ERROR" has to stay in this list: the status reader puts it in place of an unknown
    // code, and the replacement should itself count as known.
    static const QSet<QString> known = nativeUpdateSet({
        "INVALID_CHANNEL",
        "SIGNING_NOT_CONFIGURED",
        "UNTRUSTED_ORIGIN",
        "INVALID_CONFIGURATION",
        "IDENTITY_MISMATCH",
        "UNEXPECTED_LOCATION",
        "READ_ONLY_LOCATION",
        "ENGINE_NOT_LINKED",
        "USER_CONFIRMATION_REQUIRED",
        "UPDATER_START_FAILED",
        "INVALID_RELEASE",
        "INVALID_ACTIVITY",
        "INVALID_REVISION",
        "TERMINATION_UNCONFIRMED",
        "UPDATE_ENGINE_FAILED",
        "WINDOWS_UPDATE_ENGINE_FAILED",
        "INSTALLER_STARTED_EXIT_FAILED",
        "OPERATION_PENDING",
        "ENGINE_NOT_READY",
        "INVALID_VERSION",
        "INVALID_BUILD",
        "INVALID_METADATA",
        "DUPLICATE_METADATA_KEY",
        "UNSUPPORTED_ARCHITECTURE",
        "UNSUPPORTED_OS",
        "INSTALL_IDENTITY_MISMATCH",
        "UNTRUSTED_ROLLBACK",
        "DOWNGRADE",
        "OVERSIZED_DOWNLOAD",
        "CRYPTO_UNAVAILABLE",
        "ARTIFACT_UNAVAILABLE",
        "UNTRUSTED_PATH",
        "UNSUPPORTED_PLATFORM",
        "INVALID_HANDLE",
        "INVALID_OFFSET",
        "STAGING_FAILED",
        "DISK_FULL",
        "SIGNATURE_INVALID",
        "DIGEST_MISMATCH",
        "SIZE_MISMATCH",
        "RECOVERY_UNAVAILABLE",
        "INSTALL_FAILED",
        "INSTALLER_CANCELLED",
        "RECOVERY_FAILED",
        "HELPER_UNAVAILABLE",
        "HELPER_TIMEOUT",
        "CANCELLED",
        "OFFLINE",
        "TIMEOUT",
        "INTERNAL_ERROR",
    });
    return known.contains(code);
}

bool isStage(const QString& stage) {
    // A stage missing here makes the status reader refuse the whole map, whereas an unknown
    // failure code is only replaced. A new host stage must therefore be added here before it can
    // be read.
    static const QSet<QString> stages = nativeUpdateSet({
        "unconfigured",
        "storeManaged",
        "idle",
        "checking",
        "noUpdate",
        "available",
        "downloading",
        "verifying",
        "ready",
        "waitingForIdle",
        "installing",
        "awaitingRelaunch",
        "completedNeedsSystemRestart",
        "failedNeedsSystemRestart",
        "cancelled",
        "failed",
        "recoveryRequired",
        "recovering",
        "recoveryFailed",
        "confirmed",
    });
    return stages.contains(stage);
}

bool isPhase(const QString& phase) {
    // A status may come without a phase, but one that is present and not listed here gets the map
    // refused.
    static const QSet<QString> phases = nativeUpdateSet({
        "initializing",
        "preparingHelper",
        "waitingForHelperReady",
        "parentIdentity",
        "openingCancelEvent",
        "openingReadyEvent",
        "waitingForParent",
        "validatingArtifacts",
        "installingTarget",
        "installingRollback",
    });
    return phases.contains(phase);
}

bool isUpdateUnderWay(const QString& stage) {
    // Each name here is also in the stage list, and must be, since a status with any other stage
    // is never built. "installing" is in the group, "awaitingRelaunch" and "recovering" are not.
    static const QSet<QString> underWay = nativeUpdateSet({
        "checking",
        "available",
        "downloading",
        "verifying",
        "ready",
        "waitingForIdle",
        "installing",
    });
    return underWay.contains(stage);
}

const QSet<QString>& updateUnavailableCodes() {
    // These are all known failure codes too, so the status reader lets them through unchanged. The
    // reference returned points at the static set, so callers need not copy it.
    static const QSet<QString> unavailable = nativeUpdateSet({
        "ENGINE_NOT_LINKED",
        "ENGINE_NOT_READY",
        "SIGNING_NOT_CONFIGURED",
        "INVALID_CONFIGURATION",
        "IDENTITY_MISMATCH",
        "UNEXPECTED_LOCATION",
        "READ_ONLY_LOCATION",
        "UPDATER_START_FAILED",
        "HELPER_UNAVAILABLE",
    });
    return unavailable;
}

} // namespace native_update_codes
