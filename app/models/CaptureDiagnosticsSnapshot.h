#pragma once

#include "app/core/time/Iso8601.h"
#include "app/models/CaptureDiagnosticsEnums.h"

#include <QCborMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The host's record of its last native capture failure, as the library accepts it.
struct NativeCaptureFailure {
    qint64 attemptId = 1;
    QString stage;
    QString appCode;
    QString domain;
    qint64 nativeCode = 0;
    Instant occurredAt;

    // Throws toolkit::FormatError ("Invalid native failure", "Invalid occurredAt").
    static NativeCaptureFailure fromJson(const QCborMap& map);
    nlohmann::ordered_json toJson() const;
};

struct CaptureRecoveryDecision {
    CaptureRecoveryAction action = CaptureRecoveryAction::none;
    bool restartRequired = false; // only with restartNormallyByUser

    bool operator==(const CaptureRecoveryDecision&) const = default;
};

// The running copy's identity, permissions and last capture failure, read strictly from the
// host's snapshot: it is all or nothing, never partly accepted.
struct CaptureDiagnosticsSnapshot {
    Instant observedAt;
    qint64 processId = 1;
    QString bundlePath;
    QString executablePath;
    QString bundleId;
    QString version;
    qint64 build = 1;
    CaptureChannel compiledChannel = CaptureChannel::unknown;
    CaptureSigningFlavor signingFlavor = CaptureSigningFlavor::unknown;
    std::optional<QString> teamId;
    std::optional<QString> drHash;
    bool isReadOnlyLocation = false;
    bool isExpectedInstallLocation = false;
    ScreenPreflight screenPreflight = ScreenPreflight::unavailable;
    MicrophoneAuthorization microphoneStatus = MicrophoneAuthorization::unavailable;
    std::optional<bool> masReceiptPresent;
    bool restartRequiredByNativeEvidence = false;
    std::optional<NativeCaptureFailure> lastCaptureFailure;

    // The maker's signing team; a build setting.
    static QString makerTeamId();
    static inline const QString kBundleId = QStringLiteral("com.orvanta.app");

    // Throws toolkit::FormatError with the message of the first check that fails.
    static CaptureDiagnosticsSnapshot fromJson(const QCborMap& map);
    // The 17 keys for support; the two local paths only when asked for.
    nlohmann::ordered_json toJson(bool includeLocalPaths = false) const;
    CaptureRecoveryDecision recoveryFor(CaptureInput input) const;
};
