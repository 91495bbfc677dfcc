/*
 * Keeps the in-memory session and decides which asynchronous results may still change it. The
 * constructor starts the restore; flows carry the generation they began with and check it through
 * isCurrentGeneration. Starting a user change or clearing memory raises the generation, which
 * makes older results stale. Status, notice and warning go through setters that ignore unchanged
 * values and do nothing after dispose.
 */
#include "app/providers/AuthStateNotifier.h"

#include "app/providers/auth_state/AuthStateScope.h"

// The notifier's state and the steps its flows share; each flow has a file of its own under
// auth_state/.

Q_LOGGING_CATEGORY(lcAuthService, "AuthService")

namespace {

// Sets `current` to `next` and tells the mirror; false when nothing changed.
template <typename T>
bool replaceMirrored(T& current, T next, const std::function<void(T)>& mirror) {
    if (next == current) {
        return false;
    }
    // Stored before the mirror runs, so a mirror that reads the notifier back sees the new value.
    current = next;
    if (mirror) {
        mirror(next);
    }
    return true;
}

} // namespace

AuthStateNotifier::AuthStateNotifier(AuthStateDependencies dependencies, QObject* parent)
    : QObject(parent)
    , toolkit::state::StateNotifier<AuthStatus>(AuthStatus::unknown)
    , m_deps(std::move(dependencies)) {
    if (!m_deps.scheduler) {
        m_deps.scheduler = std::make_shared<QtScheduler>(m_deps.clock);
    }
    qCInfo(lcAuthService).noquote() << QStringLiteral("🚀 AuthStateNotifier 构造函数被调用！");
    // Must come last: the coroutine starts running inside this call and needs the scheduler set
    // above.
    m_initializationFuture = toolkit::SharedFuture<void>::fromTask(checkToken());
}

AuthStateNotifier::~AuthStateNotifier() {
    dispose();
}

bool AuthStateNotifier::isCurrentGeneration(qint64 generation) const {
    return m_mounted && m_generation == generation;
}

// Runs from onDisposed and again from the destructor, so it must stay harmless when repeated.
// Clearing m_mounted makes every generation check fail without changing the counter.
void AuthStateNotifier::dispose() {
    m_stablePersistTimer.reset();
    m_expiryWarningTimer.reset();
    m_confirmationRetryTimer.reset();
    m_mounted = false;
}

void AuthStateNotifier::setState(AuthStatus state) {
    if (!m_mounted || state == this->state()) {
        return;
    }
    // Read before the base setter overwrites it; the signal needs both values.
    const AuthStatus previous = this->state();
    toolkit::state::StateNotifier<AuthStatus>::setState(state);
    Q_EMIT stateChanged(previous, state);
}

void AuthStateNotifier::setRecoveryNotice(AuthRecoveryNotice notice) {
    if (m_mounted && replaceMirrored(m_recoveryNotice, notice, m_deps.onRecoveryNotice)) {
        Q_EMIT recoveryNoticeChanged(notice);
    }
}

void AuthStateNotifier::setExpiryWarning(SessionExpiryWarning warning) {
    if (m_mounted && replaceMirrored(m_expiryWarning, warning, m_deps.onExpiryWarning)) {
        Q_EMIT expiryWarningChanged(warning);
    }
}

// Leaves the stored session, the status and the recovery notice alone. With generation 4 in force,
// a flow that took 4 fails its check once this has moved it to 5.
void AuthStateNotifier::clearMemoryData() {
    cancelStablePersistence();
    ++m_generation;
    m_refreshInFlight.reset();
    m_expiryWarningTimer.reset();
    resetConfirmationRetry();
    setExpiryWarning(SessionExpiryWarning::none);
    m_currentCredentials.reset();
    m_persistedCredentials.reset();
    m_pendingStableCredentials.reset();
    m_stablePersistTimer.reset();
    m_stablePersistAttempts = 0;
    m_lastActivityReportAt.reset();
    m_activityReportInFlight.reset();
    m_accessToken.reset();
    m_userId.reset();
    m_userEmail.reset();
    m_userName.reset();
    m_userPhotoUrl.reset();
    m_loginType.reset();
    m_refreshToken.reset();
    m_refreshIdempotencyKey.reset();
    m_sessionId.reset();
    m_accessExpiresAt.reset();
    m_refreshExpiresAt.reset();
}

void AuthStateNotifier::signOutLocally() {
    clearMemoryData();
    setState(AuthStatus::unauthenticated);
}

// Returns an empty function when `taken` is stale, so callers must test the result before calling
// it.
AuthStateNotifier::IdentityCheck AuthStateNotifier::blockLocalStorage(qint64 taken) {
    if (!isCurrentGeneration(taken)) {
        return {};
    }
    clearMemoryData();
    // Captured after the clear has raised the generation, so the check describes the signed-out
    // state.
    IdentityCheck check = captureLocalIdentityScope();
    setRecoveryNotice(AuthRecoveryNotice::localSignOutIncomplete);
    setState(AuthStatus::localStorageBlocked);
    return check;
}

// Changes neither the generation, the status nor m_persistedCredentials; those are left to the
// calling flow.
void AuthStateNotifier::restoreSession(const SessionCredentials& credentials) {
    m_currentCredentials = credentials;
    m_accessToken = credentials.accessToken();
    m_refreshToken = credentials.refreshToken();
    m_sessionId = credentials.sessionId();
    m_userId = credentials.userId();
    m_userEmail = credentials.userEmail();
    m_loginType = credentials.loginType();
    m_userName = credentials.userName();
    m_userPhotoUrl = credentials.userPhotoUrl();
    m_accessExpiresAt = credentials.accessExpiresAt();
    m_refreshExpiresAt = credentials.refreshExpiresAt();
    scheduleSessionExpiryWarning();
}

void AuthStateNotifier::cancelStablePersistence() {
    m_pendingStableCredentials.reset();
    m_stablePersistTimer.reset();
    m_stablePersistAttempts = 0;
    m_lastActivityReportAt.reset();
    m_activityReportInFlight.reset();
}

// Unlike clearMemoryData, this keeps the current credentials and user fields while making results
// of earlier flows stale.
void AuthStateNotifier::startUserChange() {
    cancelStablePersistence();
    ++m_generation;
    m_refreshInFlight.reset();
    resetConfirmationRetry();
}
