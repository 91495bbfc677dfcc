#pragma once

#include <QString>

// Where the signed-in session stands. `pendingConfirmation` means a stored session exists but the
// service could not yet confirm it; `localStorageBlocked` means the keychain refused to clear a
// session and nothing can be trusted until that is resolved.
enum class AuthStatus {
    unknown,
    unauthenticated,
    refreshing,
    pendingConfirmation,
    authenticated,
    localStorageBlocked
};

inline QString authStatusName(AuthStatus status) {
    switch (status) {
    case AuthStatus::unknown:
        return QStringLiteral("unknown");
    case AuthStatus::unauthenticated:
        return QStringLiteral("unauthenticated");
    case AuthStatus::refreshing:
        return QStringLiteral("refreshing");
    case AuthStatus::pendingConfirmation:
        return QStringLiteral("pendingConfirmation");
    case AuthStatus::authenticated:
        return QStringLiteral("authenticated");
    case AuthStatus::localStorageBlocked:
        return QStringLiteral("localStorageBlocked");
    }
    return QStringLiteral("unknown");
}

// "AuthStatus.authenticated"
inline QString toString(AuthStatus status) {
    return QStringLiteral("AuthStatus.") + authStatusName(status);
}
