#include "app/providers/auth_state/AuthStateScope.h"

#include "app/providers/auth_state/AuthReplyFields.h"
#include "app/services/google_auth/GoogleAuthNotifier.h"

#include <cmath>

using namespace authstate;

// Sign-in with Google through the system browser, and Apple's, which this build leaves off.

QCoro::Task<bool> AuthStateNotifier::loginWithGoogle() {
    if (state() == AuthStatus::localStorageBlocked) {
        co_return false;
    }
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
        const auto user = userObject(*reply);
        const auto accessToken = stringField(*reply, "access_token");
        const auto userId = user ? stringField(*user, "id") : std::nullopt;
        const auto email = user ? stringField(*user, "email") : std::nullopt;
        if (!accessToken || !userId || !email) {
            co_return false;
        }
        NewSession session;
        session.generation = scope.taken;
        session.accessToken = *accessToken;
        if (const auto seconds = secondsField(*reply, "expires_in")) {
            session.expiresIn = static_cast<qint64>(std::trunc(*seconds));
        }
        session.logLabel = QStringLiteral("Google");
        session.loginType = QStringLiteral("google");
        if (const auto it = reply->find("refresh_expires_at");
            it != reply->end() && it->is_string()) {
            session.refreshExpiresAt =
                Iso8601::parse(QString::fromStdString(it->get<std::string>()));
        }
        session.refreshToken = stringField(*reply, "refresh_token");
        session.sessionId = stringField(*reply, "session_id");
        session.userEmail = *email;
        session.userId = *userId;
        session.userName = user ? stringField(*user, "nickname") : std::nullopt;
        co_return co_await persistAuthenticatedSession(std::move(session));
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

QCoro::Task<void> AuthStateNotifier::cancelGoogleLogin() {
    cancelStablePersistence();
    ++m_generation;
    auto google = m_deps.googleAuth;
    if (google) {
        co_await google->cancelSignIn();
    }
}

QCoro::Task<bool> AuthStateNotifier::loginWithApple() {
    if (state() == AuthStatus::localStorageBlocked) {
        co_return false;
    }
    startUserChange();
    qCInfo(lcAuthService) << "Attempting Apple login";
    setState(AuthStatus::unauthenticated);
    qCInfo(lcAuthService) << "Apple Sign In is disabled by build configuration";
    signOutLocally();
    co_return false;
}
