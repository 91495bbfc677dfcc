/*
 * Signs the current user out on this device and then tells the service and any external session.
 * `logout` begins a user change, waits for the storage chain to clear the stored session, and
 * drops the in-memory state only if its generation still holds. The remote calls come after that,
 * and their failures are swallowed. `retryLocalSignOut` repeats the local part alone.
 */
#include "app/providers/auth_state/AuthStateScope.h"

#include "toolkit/async/WithTimeout.h"

using namespace authstate;

// Sign-out: local at once, the service and any external sign-in told within their bound.

QCoro::Task<void> AuthStateNotifier::bestEffortSignOutExternalSession(QString loginType) {
    auto manager = m_deps.federatedSessionManager;
    if (!manager) {
        co_return;
    }
    // A null text means success. `isNull` is tested rather than `isEmpty`, so an exception with an
    // empty message is still logged.
    QString failure;
    try {
        co_await manager->signOut(loginType);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isNull()) {
        qCWarning(lcAuthService).noquote()
            << QStringLiteral("Failed to sign out external session for ") + loginType +
                   QStringLiteral(": ") + failure;
    }
}

QCoro::Task<bool> AuthStateNotifier::logout() {
    startUserChange();
    Scope scope{this, m_generation};
    // Copied before the first wait, so the remote calls below use the values of the session being
    // ended even if the members change meanwhile.
    const auto loginType = m_loginType;
    const auto accessToken = m_accessToken;
    const auto sessionId = m_sessionId;
    const StoredSessionClear clear = co_await clearStoredSessionOrBlock(scope.taken);
    const bool cleared = clear == StoredSessionClear::cleared;
    // A blocked clear still goes on to the remote calls, though the result will be false. A
    // superseded clear, or one that finished after another user change, stops here and tells
    // nobody.
    if (cleared && scope.current()) {
        signOutLocally();
    } else if (clear != StoredSessionClear::blocked) {
        co_return false;
    }
    // Takes the generation as it stands after the local step, so the last check reacts only to
    // changes made during the remote calls.
    const Scope after{this, m_generation};
    // The user is signed out locally already; the service is told on a best-effort basis.
    auto external = toolkit::SharedFuture<void>::fromTask(toolkit::withTimeout(
        bestEffortSignOutExternalSession(loginType.value_or(QString())), m_deps.logoutTimeout));
    // Stays empty without both a token and a session id. Otherwise the request starts before
    // `external` is awaited, so the two calls overlap.
    std::optional<toolkit::SharedFuture<HttpResponse>> remote;
    if (accessToken && sessionId) {
        remote = toolkit::SharedFuture<HttpResponse>::fromTask(
            send(kPost, QStringLiteral("/auth/logout"), bearerHeaders(*accessToken), std::nullopt,
                 m_deps.logoutTimeout));
    }
    try {
        co_await external;
    } catch (...) {
    }
    if (remote) {
        try {
            co_await toolkit::withTimeout(*remote, m_deps.logoutTimeout);
        } catch (...) {
        }
    }
    co_return cleared&& after.current();
}

QCoro::Task<bool> AuthStateNotifier::retryLocalSignOut() {
    startUserChange();
    Scope scope{this, m_generation};
    // Blocked and superseded both answer false; the in-memory state is dropped only after a
    // successful clear.
    if (co_await clearStoredSessionOrBlock(scope.taken) != StoredSessionClear::cleared ||
        !scope.current()) {
        co_return false;
    }
    signOutLocally();
    co_return true;
}
