/*
 * Sorts caught exceptions by rethrowing them and matching on type, since an exception_ptr cannot
 * be inspected directly. The results are a loggable name or description, yes-or-no tests and a
 * keychain notice for the interface. Each function needs a non-null pointer, as
 * std::rethrow_exception requires one.
 */
#include "app/providers/auth_state/AuthFailures.h"

#include "app/core/network/HttpClient.h"
#include "app/services/AuthStorageClearException.h"
#include "toolkit/core/Errors.h"
#include "toolkit/plugins/preferences/Preferences.h"
#include "toolkit/plugins/secure_storage/SecureStorage.h"

#include <nlohmann/json.hpp>

namespace authstate {

// The first matching handler wins, so the general std::exception handler has to stay below the
// specific types; placed higher, it would swallow those derived from it.
QString failureTypeName(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const toolkit::FormatError&) {
        return QStringLiteral("FormatError");
    } catch (const toolkit::StateError&) {
        return QStringLiteral("StateError");
    } catch (const toolkit::TimeoutError&) {
        return QStringLiteral("TimeoutError");
    } catch (const NetworkError&) {
        return QStringLiteral("NetworkError");
    } catch (const toolkit::SecureStorageError&) {
        return QStringLiteral("SecureStorageError");
    } catch (const toolkit::PreferencesError&) {
        return QStringLiteral("PreferencesError");
    } catch (const nlohmann::json::exception&) {
        // JSON library errors share the name of our own format error, so a log shows one name for
        // malformed data whichever layer found it.
        return QStringLiteral("FormatError");
    } catch (const std::exception&) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("UnknownError");
    }
}

// A timeout counts as a network failure although it is a separate type.
bool isNetworkFailure(const std::exception_ptr& failure) {
    return failureIs<NetworkError>(failure) || failureIs<toolkit::TimeoutError>(failure);
}

bool isStorageClearFailure(const std::exception_ptr& failure) {
    return failureIs<AuthStorageClearException>(failure);
}

std::optional<AuthRecoveryNotice> keychainNoticeOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const toolkit::SecureStorageError& error) {
        switch (error.reason()) {
        case toolkit::SecureStorageError::Reason::unavailable:
            return AuthRecoveryNotice::keychainUnavailable;
        case toolkit::SecureStorageError::Reason::locked:
            return AuthRecoveryNotice::keychainLocked;
        case toolkit::SecureStorageError::Reason::failed:
            // A general keychain failure has no notice of its own and leaves through the empty
            // result below, as does any other exception type.
            break;
        }
    } catch (...) {
    }
    return std::nullopt;
}

QString describeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkError& e) {
        return QStringLiteral("NetworkError: ") + QString::fromUtf8(e.what());
    } catch (const toolkit::TimeoutError& e) {
        return QStringLiteral("TimeoutError: ") + QString::fromUtf8(e.what());
    } catch (const toolkit::FormatError& e) {
        return QStringLiteral("FormatError: ") + QString::fromUtf8(e.what());
    } catch (...) {
        // Other types are reduced to their name, leaving out the text of `what()`, which might
        // quote stored or received data.
        return failureTypeName(failure);
    }
}

} // namespace authstate
