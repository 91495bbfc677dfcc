#pragma once

#include <QString>

// Why the sign-in views show what they show; written only by the sign-in state.
enum class AuthRecoveryNotice {
    none,
    temporaryFailure,
    retryLimitReached,
    signInRequired,
    localSignOutIncomplete,
    // The stored session could not be read: no keyring service answers, or it stayed locked.
    keychainUnavailable,
    keychainLocked
};

inline QString toString(AuthRecoveryNotice notice) {
    switch (notice) {
    case AuthRecoveryNotice::none:
        return QStringLiteral("AuthRecoveryNotice.none");
    case AuthRecoveryNotice::temporaryFailure:
        return QStringLiteral("AuthRecoveryNotice.temporaryFailure");
    case AuthRecoveryNotice::retryLimitReached:
        return QStringLiteral("AuthRecoveryNotice.retryLimitReached");
    case AuthRecoveryNotice::signInRequired:
        return QStringLiteral("AuthRecoveryNotice.signInRequired");
    case AuthRecoveryNotice::localSignOutIncomplete:
        return QStringLiteral("AuthRecoveryNotice.localSignOutIncomplete");
    case AuthRecoveryNotice::keychainUnavailable:
        return QStringLiteral("AuthRecoveryNotice.keychainUnavailable");
    case AuthRecoveryNotice::keychainLocked:
        return QStringLiteral("AuthRecoveryNotice.keychainLocked");
    }
    return {};
}
