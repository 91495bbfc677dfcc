#include "app/providers/auth_state/AuthStateScope.h"

#include "app/providers/auth_state/AuthReplyFields.h"
#include "app/services/google_auth/GoogleAuthNotifier.h"

#include <cmath>

using namespace authstate;

// Sign-in with Google through the system browser, and Apple's, which this build leaves off.

namespace {

// The session of a Google reply, or none when the reply lacks the token, the user id or the
// e-mail. Throws on a value of the wrong type.
std::optional<AuthStateNotifier::NewSession> googleSession(const nlohmann::json& reply,
                                                           qint64 generation) {
    const auto user = userObject(reply);
    const auto accessToken = stringField(reply, "access_token");
    const auto userId = user ? stringField(*user, "id") : std::nullopt;
    const auto email = user ? stringField(*user, "email") : std::nullopt;
    if (!accessToken || !userId || !email) {
        return std::nullopt;
    }
    AuthStateNotifier::NewSession session;
    session.generation = generation;
    session.accessToken = *accessToken;
    if (const auto seconds = secondsField(reply, "expires_in")) {
        session.expiresIn = static_cast<qint64>(std::trunc(*seconds));
    }
    session.logLabel = QStringLiteral("Google");
    session.loginType = QStringLiteral("google");
    if (const auto it = reply.find("refresh_expires_at"); it != reply.end() && it->is_string()) {
        session.refreshExpiresAt = Iso8601::parse(QString::fromStdString(it->get<std::string>()));
    }
    session.refreshToken = stringField(reply, "refresh_token");
    session.sessionId = stringField(reply, "session_id");
    session.userEmail = *email;
    session.userId = *userId;
    session.userName = user ? stringField(*user, "nickname") : std::nullopt;
    return session;
}

bool completeSession(const AuthStateNotifier::NewSession& session) {
    return session.refreshToken && !session.refreshToken->isEmpty() && session.sessionId &&
           !session.sessionId->isEmpty() && session.refreshExpiresAt;
}

} // namespace

bool AuthStateNotifier::hasLiveSession() const {
    return (state() == AuthStatus::authenticated || state() == AuthStatus::refreshing) &&
           m_accessToken && m_userId;
}

QCoro::Task<bool> AuthStateNotifier::loginWithGoogle() {
    if (state() == AuthStatus::localStorageBlocked) {
        co_return false;
    }
    if (hasLiveSession()) {
        co_return co_await reauthenticateWithGoogle();
    }
    ++m_googleAttempt;
    startUserChange();
    const Scope scope{this, m_generation};
    qCInfo(lcAuthService) << "Attempting Google login";
    setState(AuthStatus::unauthenticated);
    auto google = m_deps.googleAuth;
    if (!google) {
        co_return false;
    }
    std::exception_ptr failure;
    try {
        // Built outside the co_await expression: GCC 12 mishandles temporaries there.
        std::function<bool()> stillCurrent = [scope] { return scope.current(); };
        const auto reply = co_await google->signIn(stillCurrent);
        if (!scope.current() || !reply) {
            co_return false;
        }
        auto session = googleSession(*reply, scope.taken);
        if (!session) {
            co_return false;
        }
        co_return co_await persistAuthenticatedSession(std::move(*session));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!scope.blockOnClearFailure(failure) && scope.current()) {
        qCWarning(lcAuthService).noquote()
            << QStringLiteral("Google login failed: Error: ") + describeFailure(failure);
        setState(AuthStatus::unauthenticated);
    }
    co_return false;
}

// A Google sign-in over a live session (the settings screen confirming the user's identity).
// The session stays live, in memory and in the keychain, until a complete new session is in
// hand: a refusal, a cancellation or an incomplete reply leaves it exactly as it was, and the
// sign-in screen is never shown over it. Another account's session is persisted like a fresh
// sign-in, through the signed-out state, so that nothing of the first user stays on screen.
QCoro::Task<bool> AuthStateNotifier::reauthenticateWithGoogle() {
    const qint64 attempt = ++m_googleAttempt;
    const Scope scope{this, m_generation};
    const std::optional<QString> previousUser = m_userId;
    QPointer<AuthStateNotifier> self(this);
    auto current = [scope, self, attempt] {
        return scope.current() && self->m_googleAttempt == attempt;
    };
    qCInfo(lcAuthService) << "Attempting Google login";
    auto google = m_deps.googleAuth;
    if (!google) {
        co_return false;
    }
    m_googleReauthRunning = true;
    std::optional<NewSession> session;
    try {
        std::function<bool()> stillCurrent = current;
        const auto reply = co_await google->signIn(stillCurrent);
        if (self && current() && reply) {
            session = googleSession(*reply, scope.taken);
        }
    } catch (...) {
        if (self && current()) {
            qCWarning(lcAuthService).noquote() << QStringLiteral("Google login failed: Error: ") +
                                                      describeFailure(std::current_exception());
        }
    }
    if (!self) {
        co_return false;
    }
    if (self->m_googleAttempt == attempt) {
        m_googleReauthRunning = false;
    }
    if (!current() || !session) {
        co_return false;
    }
    if (!completeSession(*session)) {
        qCWarning(lcAuthService) << "Google login response did not include a complete session";
        co_await bestEffortSignOutExternalSession(session->loginType);
        co_return false;
    }
    startUserChange();
    session->generation = m_generation;
    if (session->userId != previousUser) {
        setState(AuthStatus::unauthenticated);
    }
    std::exception_ptr failure;
    try {
        if (co_await persistAuthenticatedSession(std::move(*session))) {
            co_return true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    const Scope after{self, self->m_generation};
    if (after.blockOnClearFailure(failure) || hasLiveSession() ||
        state() != AuthStatus::unauthenticated) {
        co_return false;
    }
    // The new session could not be stored and memory was cleared: the keychain must not keep
    // the one it replaced, or the next start would sign that user back in.
    try {
        co_await clearStoredSessionOrBlock(after.taken);
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<void> AuthStateNotifier::cancelGoogleLogin() {
    ++m_googleAttempt;
    // A re-authentication over a live session is dropped by the attempt count alone: the
    // session it would have replaced goes on untouched.
    if (!std::exchange(m_googleReauthRunning, false)) {
        cancelStablePersistence();
        ++m_generation;
    }
    auto google = m_deps.googleAuth;
    if (google) {
        co_await google->cancelSignIn();
    }
}

QCoro::Task<bool> AuthStateNotifier::loginWithApple() {
    if (state() == AuthStatus::localStorageBlocked) {
        co_return false;
    }
    qCInfo(lcAuthService) << "Attempting Apple login";
    if (hasLiveSession()) {
        // A re-authentication that cannot succeed leaves the live session as it was.
        qCInfo(lcAuthService) << "Apple Sign In is disabled by build configuration";
        co_return false;
    }
    startUserChange();
    setState(AuthStatus::unauthenticated);
    qCInfo(lcAuthService) << "Apple Sign In is disabled by build configuration";
    signOutLocally();
    co_return false;
}
