#pragma once

#include "app/models/NativeDesktopUpdateStatus.h"

#include <QCborMap>
#include <QString>

#include <optional>

// What the host updater can do now, read from its capability map.
struct NativeDesktopUpdateCapabilities {
    // 1 to 32 ASCII letters; the direct build's updater reports "feedUpdater".
    QString engine;
    bool configured = false;
    // Only when the host said so and the updater is configured and its safety gate wired.
    bool canInstall = false;
    bool nativeSafetyWired = false;
    // A session start is refused without it.
    bool captureStartAllowed = false;
    bool installPending = false;
    NativeDesktopUpdateStatus status;
    std::optional<NativeDesktopUpdateStatus> previousFailure;

    // Throws NativeDesktopUpdateFailure("INVALID_NATIVE_RESPONSE") at the first broken rule.
    static NativeDesktopUpdateCapabilities fromMap(const QCborMap& map);

    bool operator==(const NativeDesktopUpdateCapabilities&) const = default;
};
