#pragma once

#include <QString>

// The closed value sets of the capture-diagnostics snapshot. Each value's wire text is its
// name; names unknown to this build fall back to a value named by the parser.
enum class CaptureChannel { direct, appStore, unknown };
enum class CaptureSigningFlavor {
    developerId,
    appleDistribution,
    appleStore,
    appleDevelopment,
    adhoc,
    unknown
};
enum class ScreenPreflight { allowed, notAllowed, unavailable };
enum class MicrophoneAuthorization { authorized, denied, restricted, notDetermined, unavailable };
enum class CaptureRecoveryAction {
    none,
    requestPermissionByUser,
    openSettingsByUser,
    retryOnceByUser,
    restartNormallyByUser,
    checkRunningCopy,
    contactSupport
};
enum class CaptureInput { systemAudio, microphone };

QString captureEnumName(CaptureChannel value);
QString captureEnumName(CaptureSigningFlavor value);
QString captureEnumName(ScreenPreflight value);
QString captureEnumName(MicrophoneAuthorization value);
QString captureEnumName(CaptureRecoveryAction value);
