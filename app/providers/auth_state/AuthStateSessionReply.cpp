/*
 * Checks a refresh or migration reply, builds a credentials record from it and makes that the
 * current session. A reply with new tokens is stored before it is used, while a stable reply for
 * the same session is used at once and written only if its lasting parts changed. Nothing in the
 * session changes until the reply has passed its checks and the generation has been confirmed.
 */
#include "app/providers/auth_state/AuthStateScope.h"

#include "app/providers/auth_state/AuthReplyFields.h"
#include "toolkit/core/Errors.h"

#include <cmath>

using namespace authstate;

// A session reply of refresh or migration made the current, stored session.

QCoro::Task<bool> AuthStateNotifier::saveSessionResponse(nlohmann::json reply, qint64 taken) {
    Scope scope{this, taken};
    if (!reply.is_object()) {
        throw toolkit::FormatError(QStringLiteral("Session reply is not a JSON object"));
    }
    const auto accessToken = stringField(reply, "access_token");
    const auto refreshToken = stringField(reply, "refresh_token");
    const auto sessionId = stringField(reply, "session_id");
    const auto user = userObject(reply);
    // The nested user object wins over the top-level field; the email can also come from the
    // session in memory.
    auto userId = user ? stringField(*user, "id") : std::nullopt;
    if (!userId) {
        userId = stringField(reply, "user_id");
    }
    auto email = user ? stringField(*user, "email") : std::nullopt;
    if (!email) {
        email = m_userEmail;
    }
    const auto nickname = user ? stringField(*user, "nickname") : std::nullopt;
    const auto refreshText = stringField(reply, "refresh_expires_at");
    const auto expiresIn = secondsField(reply, "expires_in");
    const QString mode =
        stringField(reply, "session_mode").value_or(SessionCredentials::kRotationV1);
    const auto missing = [](const std::optional<QString>& value) {
        return !value || value->isEmpty();
    };
    // An incomplete reply is refused with false, whereas an unreadable refresh expiry below
    // throws. Both leave the current session as it was.
    if (missing(accessToken) || missing(refreshToken) || missing(sessionId) || missing(userId) ||
        missing(email) || missing(refreshText)) {
        co_return false;
    }
    std::optional<Instant> accessExpiresAt;
    if (expiresIn) {
        // Fractions are dropped, so 3599.9 becomes 3599 seconds and the token is not held to be
        // valid for longer than stated.
        accessExpiresAt = now() + std::chrono::seconds(static_cast<qint64>(std::trunc(*expiresIn)));
    }
    // Two dots mark the three parts of a JWT, whose own expiry is then required. The earlier time
    // wins: with expires_in at 3600 and a token ending in 1800 seconds, 1800 counts.
    if (accessToken->count(QLatin1Char('.')) == 2) {
        const auto expiry = tokenExpiry(*accessToken);
        if (!expiry) {
            co_return false;
        }
        if (!accessExpiresAt || *expiry < *accessExpiresAt) {
            accessExpiresAt = expiry;
        }
    }
    const auto refreshExpiresAt = Iso8601::parse(*refreshText);
    if (!refreshExpiresAt) {
        throw toolkit::FormatError(QStringLiteral("Refresh expiry cannot be parsed"));
    }
    QString deviceId;
    if (m_currentCredentials) {
        deviceId = m_currentCredentials->deviceId();
    } else {
        deviceId = co_await resolveDeviceId();
        // Only the object's survival matters here, since members are read next; the generation is
        // checked once the record is built.
        if (!scope.self) {
            co_return false;
        }
    }
    const SessionCredentials record(mode, *accessToken, *refreshToken, *sessionId, *userId, *email,
                                    m_loginType.value_or(kEmailLoginType), *refreshExpiresAt,
                                    deviceId, accessExpiresAt, nickname ? nickname : m_userName,
                                    m_userPhotoUrl);
    if (!scope.current()) {
        co_return false;
    }
    // A changed refresh token or session must reach storage first, or a crash could leave only the
    // replaced token on disk. An unchanged stable session has no such risk.
    if (mode != SessionCredentials::kStableV2 || *refreshToken != m_refreshToken ||
        *sessionId != m_sessionId) {
        const bool saved = co_await saveStoredSession(record, taken);
        if (!saved || !scope.current()) {
            co_return false;
        }
        m_persistedCredentials = record;
        restoreSession(record);
        m_refreshIdempotencyKey.reset();
        // The session is saved, but an access token this close to its end is not reported as
        // confirmed.
        if (m_accessExpiresAt && *m_accessExpiresAt <= now() + kRefreshMargin) {
            markPendingConfirmation();
            co_return false;
        }
        resetConfirmationRetry();
        setState(AuthStatus::authenticated);
        co_return true;
    }
    restoreSession(record);
    setState(AuthStatus::authenticated);
    m_refreshIdempotencyKey.reset();
    // The access token is left out of the comparison, so a stable refresh that renews nothing else
    // causes no write.
    const bool unchanged = m_persistedCredentials &&
                           m_persistedCredentials->sessionMode() == SessionCredentials::kStableV2 &&
                           m_persistedCredentials->sessionId() == record.sessionId() &&
                           m_persistedCredentials->refreshToken() == record.refreshToken() &&
                           m_persistedCredentials->refreshExpiresAt() == record.refreshExpiresAt();
    if (!unchanged) {
        m_pendingStableCredentials = record;
        co_await persistStableSession(taken);
        if (!scope.current()) {
            co_return false;
        }
    }
    // An unknown expiry counts as usable, as in getValidAccessToken.
    if (!m_accessExpiresAt || *m_accessExpiresAt > now() + kRefreshMargin) {
        resetConfirmationRetry();
        co_return scope.current();
    }
    markPendingConfirmation();
    co_return false;
}
