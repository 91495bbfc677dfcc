/*
 * Brings back the session at start and decides whether it can be used. checkToken prefers the
 * stored record, which it confirms by a refresh or a profile request, and otherwise hands a legacy
 * token to migrateLegacySession. Both paths end in settleRestore, and the helpers report doubt as
 * false, so an unreachable service leaves the user pending and not signed out. Each stored or
 * fetched result is used only while the generation taken at the start still holds.
 */
#include "app/providers/auth_state/AuthStateScope.h"

#include "app/config/AppConfig.h"
#include "app/providers/auth_state/AuthReplyFields.h"
#include "app/services/AuthStorageClearException.h"

using namespace authstate;

// The session restore at start: the stored record, else the legacy per-field token.

QCoro::Task<void> AuthStateNotifier::checkToken() {
    Scope scope{this, m_generation};
    auto storage = m_deps.storage;
    std::exception_ptr failure;
    try {
        // Raised as an exception so that a blocked restore goes to the failure handling below,
        // where blockOnClearFailure sees it, and no record is read.
        if (co_await storage->isSessionRestoreBlocked()) {
            throw AuthStorageClearException();
        }
        if (!scope.current()) {
            co_return;
        }
        const auto record = co_await storage->readSession();
        if (!scope.current()) {
            co_return;
        }
        // The store could be read, so a notice from an earlier failed attempt no longer applies.
        m_keychainNotice.reset();
        if (record) {
            // This copy stands for what is on disk; saveSessionResponse compares a later stable
            // reply with it to decide whether to write again.
            m_persistedCredentials = *record;
            restoreSession(*record);
            bool confirmed = false;
            // A token that has expired or will within kRefreshMargin is refreshed straight away.
            // One with more time left, or with no known expiry, is tried against the profile
            // endpoint first.
            if (m_accessExpiresAt && *m_accessExpiresAt <= now() + kRefreshMargin) {
                confirmed = co_await refreshSession();
            } else {
                confirmed = co_await validateToken(*m_accessToken, scope.taken);
            }
            if (scope.current()) {
                settleRestore(confirmed);
            }
            co_return;
        }
        const auto legacy = co_await storage->getLoginInfo();
        if (!scope.current()) {
            co_return;
        }
        const auto token = legacy ? stringField(*legacy, "auth_token") : std::nullopt;
        if (token && !token->isEmpty()) {
            // The fields are filled before the migration because saveSessionResponse falls back on
            // them: a reply without an email takes m_userEmail, and the login type comes from
            // m_loginType.
            m_accessToken = token;
            m_userId = stringField(*legacy, "user_id");
            m_userEmail = stringField(*legacy, "user_email");
            m_userName = stringField(*legacy, "user_name");
            m_userPhotoUrl = stringField(*legacy, "user_photo_url");
            m_loginType = stringField(*legacy, "login_type");
            const bool migrated = co_await migrateLegacySession(*token, scope.taken);
            if (scope.current()) {
                settleRestore(migrated);
            }
        } else {
            signOutLocally();
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed clear must end here, since marking the session as pending would replace the blocked
    // state.
    if (scope.blockOnClearFailure(failure) || !scope.current()) {
        co_return;
    }
    qCWarning(lcAuthService).noquote()
        << QStringLiteral("认证状态确认失败: ") + failureTypeName(failure);
    // Retrying cannot help until the keyring is there and open; the page says what to do.
    m_keychainNotice = keychainNoticeOf(failure);
    if (m_keychainNotice) {
        qCWarning(lcAuthService).noquote()
            << (*m_keychainNotice == AuthRecoveryNotice::keychainUnavailable
                    ? QStringLiteral("The stored sign-in cannot be read: no Secret Service keyring "
                                     "answers")
                    : QStringLiteral("The stored sign-in cannot be read: the keyring stayed "
                                     "locked"));
    }
    markPendingConfirmation();
    // The notice is set after the state and only if the state did become pending, so it does not
    // appear beside another outcome.
    if (m_keychainNotice && state() == AuthStatus::pendingConfirmation) {
        setRecoveryNotice(*m_keychainNotice);
    }
}

// A restore ends signed in when the session was confirmed, else pending confirmation unless
// the service refused it for good.
void AuthStateNotifier::settleRestore(bool confirmed) {
    if (confirmed) {
        resetConfirmationRetry();
        setState(AuthStatus::authenticated);
    } else if (state() != AuthStatus::unauthenticated) {
        markPendingConfirmation();
    }
}

// Asks for the profile to learn whether the service accepts the token. A network error or a status
// such as 500 gives false, which means unconfirmed and not refused.
QCoro::Task<bool> AuthStateNotifier::validateToken(QString accessToken, qint64 taken) {
    Scope scope{this, taken};
    HttpResponse response;
    try {
        response = co_await send(kGet, QStringLiteral("/account/profile"),
                                 profileHeaders(accessToken), std::nullopt, m_deps.requestTimeout);
    } catch (...) {
        co_return false;
    }
    if (!scope.current()) {
        co_return false;
    }
    if (response.statusCode == 200) {
        try {
            const auto body = decodeObject(response.body);
            // Fields absent from the profile leave the restored values in place.
            if (auto email = stringField(body, "email")) {
                m_userEmail = email;
            }
            if (auto nickname = stringField(body, "nickname")) {
                m_userName = nickname;
            }
        } catch (...) {
            // An unreadable profile still confirms the token.
        }
        co_return true;
    }
    // A refused access token may still have a good refresh token behind it, so the answer becomes
    // that of the refresh. A legacy token without a refresh token falls through to false.
    if (response.statusCode == 401 && m_refreshToken) {
        co_return co_await refreshSession();
    }
    co_return false;
}

// Exchanges a legacy token for a full session. True means that the session was saved, or that the
// old token was confirmed because the service has no migration endpoint.
QCoro::Task<bool> AuthStateNotifier::migrateLegacySession(QString token, qint64 taken) {
    Scope scope{this, taken};
    std::exception_ptr failure;
    try {
        const QString deviceId = co_await resolveDeviceId();
        if (!scope.current()) {
            co_return false;
        }
        std::optional<QString> version;
        if (m_deps.appVersionLoader) {
            version = co_await m_deps.appVersionLoader();
            if (!scope.current()) {
                co_return false;
            }
        }
        nlohmann::ordered_json body;
        body["legacy_token"] = utf8(token);
        body["device_id"] = utf8(deviceId);
        body["platform"] = utf8(AppConfig::platform);
        // The version is optional: without a loader, or when it yields nothing, the field is sent
        // as JSON null and not left out.
        body["app_version"] = version ? nlohmann::ordered_json(utf8(*version)) : nullptr;
        const HttpResponse response =
            co_await send(kPost, QStringLiteral("/auth/session/migrate"), jsonHeaders(),
                          jsonBody(body), m_deps.requestTimeout);
        if (!scope.current()) {
            co_return false;
        }
        if (response.statusCode == 200) {
            co_return co_await saveSessionResponse(decodeObject(response.body), taken);
        }
        // No migration endpoint exists, so the legacy token is checked and, if accepted, stays in
        // use as it is.
        if (response.statusCode == 404) {
            co_return co_await validateToken(token, taken);
        }
        const QString code = errorCode(response.body);
        if (code == QStringLiteral("REFRESH_TOKEN_INVALID") ||
            code == QStringLiteral("SESSION_EXPIRED")) {
            // The stored copy goes before the memory is signed out. Otherwise a token refused for
            // good could be restored at the next start.
            if (co_await clearStoredSessionOrBlock(taken) != StoredSessionClear::cleared ||
                !scope.current()) {
                co_return false;
            }
            signOutLocally();
        }
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    // Other failures end as false, which checkToken then settles as pending confirmation.
    scope.blockOnClearFailure(failure);
    co_return false;
}
