/*
 * Signs in by email and password and makes the reply a stored session. login starts a new
 * generation, sends the request and passes the fields to persistAuthenticatedSession, which saves
 * the record before it puts it into memory. The generation travels inside the session value, so
 * both halves stop at the same sign-out or newer sign-in. A session that is incomplete or cannot
 * be saved is undone, not kept for this run only.
 */
#include "app/providers/auth_state/AuthStateScope.h"

#include "app/config/AppConfig.h"
#include "app/providers/auth_state/AuthReplyFields.h"

#include <cmath>

using namespace authstate;

// E-mail sign-in and the persistence of a newly signed-in session.

QCoro::Task<bool> AuthStateNotifier::login(QString email, QString password) {
    if (state() == AuthStatus::localStorageBlocked) {
        co_return false;
    }
    // The scope must be taken after this call, so that flows of the previous user become stale and
    // this attempt does not.
    startUserChange();
    Scope scope{this, m_generation};
    qCInfo(lcAuthService) << "Attempting email login via API";
    setState(AuthStatus::unauthenticated);
    std::exception_ptr failure;
    try {
        const QString deviceId = co_await resolveDeviceId();
        if (!scope.current()) {
            co_return false;
        }
        nlohmann::ordered_json body;
        body["email"] = utf8(email);
        body["password"] = utf8(password);
        body["device_id"] = utf8(deviceId);
        body["platform"] = utf8(AppConfig::platform);
        const HttpResponse response =
            co_await send(kPost, QStringLiteral("/auth/login"), loginHeaders(), jsonBody(body),
                          m_deps.loginTimeout);
        if (!scope.current()) {
            co_return false;
        }
        if (response.statusCode == 200) {
            const auto reply = decodeObject(response.body);
            const auto accessToken = stringField(reply, "access_token");
            const auto userId = stringField(reply, "user_id");
            if (accessToken && !accessToken->isEmpty() && userId && !userId->isEmpty()) {
                std::optional<Instant> refreshExpiresAt;
                // A missing or unreadable expiry does not fail here; it stays empty, and
                // persistAuthenticatedSession then refuses the session as incomplete.
                if (const auto it = reply.find("refresh_expires_at");
                    it != reply.end() && it->is_string()) {
                    refreshExpiresAt =
                        Iso8601::parse(QString::fromStdString(it->get<std::string>()));
                }
                std::optional<qint64> expiresIn;
                if (const auto seconds = secondsField(reply, "expires_in")) {
                    // Truncation keeps the lifetime from being rounded up, so 59.9 seconds counts
                    // as 59.
                    expiresIn = static_cast<qint64>(std::trunc(*seconds));
                }
                NewSession session;
                session.generation = scope.taken;
                session.accessToken = *accessToken;
                session.expiresIn = expiresIn;
                session.logLabel = QStringLiteral("Email");
                session.loginType = kEmailLoginType;
                session.refreshExpiresAt = refreshExpiresAt;
                session.refreshToken = stringField(reply, "refresh_token");
                session.sessionId = stringField(reply, "session_id");
                // The address is the one passed to login, not one read from the reply.
                session.userEmail = email;
                session.userId = *userId;
                const bool persisted = co_await persistAuthenticatedSession(std::move(session));
                // The generation may change while the session is being saved, so success is
                // reported only for a sign-in that is still the current one.
                co_return persisted&& scope.current();
            }
            qCWarning(lcAuthService) << "Login failed: token or user id missing in response.";
            // A 200 reply without a token or user id gives nothing to sign in with and takes the
            // local sign-out path.
            signOutLocally();
            co_return false;
        }
        if (response.statusCode == 401) {
            qCWarning(lcAuthService) << "Login failed: Invalid credentials.";
        } else {
            qCWarning(lcAuthService).noquote()
                << QStringLiteral("Login failed: server error %1").arg(response.statusCode);
        }
        setState(AuthStatus::unauthenticated);
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    // The order matters: blockOnClearFailure runs first, and if it reports a failed clear, the
    // state is not overwritten with unauthenticated. A stale attempt also leaves the state to its
    // successor.
    if (!scope.blockOnClearFailure(failure) && scope.current()) {
        qCWarning(lcAuthService).noquote()
            << QStringLiteral("Login failed: Network or unexpected error: ") +
                   describeFailure(failure);
        setState(AuthStatus::unauthenticated);
    }
    co_return false;
}

// Returns true only once the session is stored, in memory and still current. Otherwise it rolls
// back, unless a newer generation has taken over, which must not be signed out by this one.
QCoro::Task<bool> AuthStateNotifier::persistAuthenticatedSession(NewSession session) {
    Scope scope{this, session.generation};
    if (!scope.current()) {
        co_return false;
    }
    QString message;
    // Without a refresh token, a session id and a refresh expiry the session could not be renewed
    // or restored later, so it is handled like a failed save.
    if (!session.refreshToken || session.refreshToken->isEmpty() || !session.sessionId ||
        session.sessionId->isEmpty() || !session.refreshExpiresAt) {
        message =
            session.logLabel + QStringLiteral(" login response did not include a complete session");
    } else {
        const QString deviceId = co_await resolveDeviceId();
        if (!scope.current()) {
            co_return false;
        }
        std::optional<Instant> accessExpiresAt;
        if (session.expiresIn) {
            accessExpiresAt = now() + std::chrono::seconds(*session.expiresIn);
        }
        // A new sign-in starts in rotating mode; a later refresh may move it to the stable mode
        // through chooseRefreshRoute.
        const SessionCredentials record(
            SessionCredentials::kRotationV1, session.accessToken, *session.refreshToken,
            *session.sessionId, session.userId, session.userEmail, session.loginType,
            *session.refreshExpiresAt, deviceId, accessExpiresAt, session.userName, std::nullopt);
        // Storage comes first, so a failed save leaves no signed-in state in memory that would be
        // lost at the next start.
        const bool saved = co_await saveStoredSession(record, scope.taken);
        if (!scope.current()) {
            co_return false;
        }
        if (saved) {
            m_persistedCredentials = record;
            restoreSession(record);
            // No await lies since the last check; this one covers a generation change made while
            // restoreSession itself runs.
            if (!scope.current()) {
                co_return false;
            }
            m_refreshIdempotencyKey.reset();
            resetConfirmationRetry();
            setState(AuthStatus::authenticated);
            // Code that reacts to the state change may start another user change, so the result is
            // taken from the scope and not assumed to be true.
            co_return scope.current();
        }
        message = session.logLabel +
                  QStringLiteral(" login persistence failed. Rolling back auth state.");
    }
    qCWarning(lcAuthService).noquote() << message;
    co_await bestEffortSignOutExternalSession(session.loginType);
    // The external sign-out is awaited, and a new sign-in may begin meanwhile, so the local
    // sign-out needs a fresh check.
    if (scope.current()) {
        signOutLocally();
    }
    co_return false;
}
