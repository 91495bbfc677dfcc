#pragma once

#include "app/models/AuthRecoveryNotice.h"

#include <QString>

#include <exception>
#include <optional>

// How the sign-in state's flows name and sort the failures they catch.
namespace authstate {

QString failureTypeName(const std::exception_ptr& failure);

template <typename Error> bool failureIs(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isNetworkFailure(const std::exception_ptr& failure);
bool isStorageClearFailure(const std::exception_ptr& failure);
// `keychainUnavailable` or `keychainLocked` for a keychain that is missing or stayed locked.
std::optional<AuthRecoveryNotice> keychainNoticeOf(const std::exception_ptr& failure);

// Only our own error types carry messages that are known to hold no secret.
QString describeFailure(const std::exception_ptr& failure);

} // namespace authstate
