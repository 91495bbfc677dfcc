#pragma once

#include <QString>

// The outcome of signing out and removing this device's local data.
enum class LocalDataCleanupResult {
    completed, // session cleared, clean-up verified, signed out
    failed,    // session or clean-up not confirmed cleared; a retry is needed
    stale,     // the signed-in identity changed meanwhile; the outcome belongs to nobody
};

inline QString toString(LocalDataCleanupResult result) {
    switch (result) {
    case LocalDataCleanupResult::completed:
        return QStringLiteral("LocalDataCleanupResult.completed");
    case LocalDataCleanupResult::failed:
        return QStringLiteral("LocalDataCleanupResult.failed");
    case LocalDataCleanupResult::stale:
        break;
    }
    return QStringLiteral("LocalDataCleanupResult.stale");
}
