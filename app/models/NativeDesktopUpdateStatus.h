#pragma once

#include <QCborMap>
#include <QString>

#include <optional>

// One status of the host updater, as read from a status or capability map.
struct NativeDesktopUpdateStatus {
    QString stage;
    // A known failure code, or "INTERNAL_ERROR" in place of an unknown one.
    std::optional<QString> failure;
    std::optional<QString> phase;
    std::optional<qint64> win32Code;
    // The download's whole percent, 0 to 100; only a "downloading" status carries one.
    std::optional<int> progress;

    // Throws NativeDesktopUpdateFailure("INVALID_NATIVE_RESPONSE") for a map of the wrong
    // shape; no partial status is made.
    static NativeDesktopUpdateStatus fromMap(const QCborMap& map);

    bool operator==(const NativeDesktopUpdateStatus&) const = default;
};
