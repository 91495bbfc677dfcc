/*
 * Turns sign-in attempts into a state that listeners can follow through stateChanged. Each signIn
 * takes a new number from m_requests and publishes its result only while that number is still the
 * latest and its caller still wants it. cancelSignIn raises the same counter, so an attempt that
 * finishes late returns nothing and leaves the state alone.
 */
#include "app/services/google_auth/GoogleAuthNotifier.h"

#include "app/services/google_auth/DesktopGoogleAuthException.h"
#include "app/services/google_auth/DesktopGoogleAuthService.h"

#include <QPointer>

GoogleAuthNotifier::GoogleAuthNotifier(std::shared_ptr<DesktopGoogleAuthService> service,
                                       QObject* parent)
    : QObject(parent)
    , m_service(std::move(service)) {}

GoogleAuthNotifier::~GoogleAuthNotifier() = default;

void GoogleAuthNotifier::setState(GoogleAuthState state) {
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

namespace {

// Whether attempt `number` may still publish: nothing newer started, and its caller still wants
// the result. (A free function: GCC 12 mishandles lambdas over coroutine parameters.)
bool googleAttemptMayPublish(const QPointer<GoogleAuthNotifier>& self, qint64 number,
                             const std::function<bool()>& canPublish) {
    return self && self->requestCount() == number && (!canPublish || canPublish());
}

} // namespace

QCoro::Task<std::optional<nlohmann::json>>
GoogleAuthNotifier::signIn(std::function<bool()> canPublish) {
    const qint64 number = ++m_requests;
    QPointer<GoogleAuthNotifier> self(this);
    // A caller that no longer wants the result gets nothing, with neither a state change nor a
    // request; the number already taken still retires an earlier attempt.
    if (!googleAttemptMayPublish(self, number, canPublish)) {
        co_return std::nullopt;
    }
    // The previous user stays in the state while loading and is dropped only on failure or
    // cancellation.
    setState({GoogleAuthStatus::loading, m_state.user, std::nullopt});
    auto service = m_service;
    std::optional<nlohmann::json> session;
    std::optional<GoogleUserInfo> user;
    std::optional<QString> error;
    try {
        session = co_await service->signIn();
        user = GoogleUserInfo::fromSession(*session);
    } catch (const DesktopGoogleAuthException& e) {
        error = e.message();
    } catch (...) {
        error = QStringLiteral("Google sign-in failed");
    }
    if (!googleAttemptMayPublish(self, number, canPublish)) {
        co_return std::nullopt;
    }
    if (error) {
        setState({GoogleAuthStatus::unauthenticated, std::nullopt, error});
        co_return std::nullopt;
    }
    setState({GoogleAuthStatus::authenticated, user, std::nullopt});
    co_return session;
}

QCoro::Task<void> GoogleAuthNotifier::cancelSignIn() {
    // Must come before the service is cancelled: the waiting signIn then fails its number check
    // and cannot replace this state with an error message.
    ++m_requests;
    setState({GoogleAuthStatus::unauthenticated, std::nullopt, std::nullopt});
    auto service = m_service;
    co_await service->cancel();
}
