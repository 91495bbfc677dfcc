/*
 * Keeps trying to confirm a session whose state is still open. `markPendingConfirmation` sets one
 * timer, `runConfirmationRetry` makes the attempt, and if the state is still pending it doubles
 * the delay and marks again. Success resets delay, count and notices. The manual retry goes
 * through the same session checks, but respects the wait and is shared by simultaneous callers.
 */
#include "app/providers/auth_state/AuthStateScope.h"

using namespace authstate;

// Pending confirmation: the backed-off automatic retries and the manual retry.

void AuthStateNotifier::markPendingConfirmation() {
    if (state() == AuthStatus::localStorageBlocked || !m_mounted) {
        return;
    }
    setState(AuthStatus::pendingConfirmation);
    // A timer or a running attempt already covers the next step. A mark made during an attempt
    // changes only the state; the attempt schedules the follow-up once it ends.
    if (m_confirmationRetryTimer || m_confirmationRetryRunning) {
        return;
    }
    if (m_confirmationRetryAttempts >= kMaxConfirmationRetries) {
        // A known keychain problem takes precedence over the general notice, here and below.
        setRecoveryNotice(m_keychainNotice.value_or(AuthRecoveryNotice::retryLimitReached));
        return;
    }
    setRecoveryNotice(m_keychainNotice.value_or(AuthRecoveryNotice::temporaryFailure));
    const std::chrono::seconds delay(m_confirmationRetryDelay);
    m_nextConfirmationRetryAt = now() + delay;
    // The generation is taken at scheduling time, so the attempt is tied to the session that asked
    // for it and not to whichever is present when the timer fires.
    const qint64 taken = m_generation;
    m_confirmationRetryTimer = m_deps.scheduler->schedule(delay, [this, taken] {
        toolkit::SharedFuture<void>::fromTask(runConfirmationRetry(taken));
    });
}

QCoro::Task<void> AuthStateNotifier::runConfirmationRetry(qint64 taken) {
    Scope scope{this, taken};
    if (!scope.current()) {
        co_return;
    }
    // Cleared before the state check: a leftover handle would make later marks return without
    // scheduling anything.
    m_confirmationRetryTimer.reset();
    if (state() != AuthStatus::pendingConfirmation) {
        co_return;
    }
    m_nextConfirmationRetryAt.reset();
    ++m_confirmationRetryAttempts;
    m_confirmationRetryRunning = true;
    bool failed = false;
    try {
        if (m_refreshToken && !m_refreshToken->isEmpty()) {
            co_await refreshSession();
        } else {
            co_await checkToken();
        }
    } catch (...) {
        failed = true;
    }
    // The notifier or its generation may have gone during the awaits, so the scope is checked
    // before any member is touched.
    if (scope.current()) {
        m_confirmationRetryRunning = false;
    }
    if (failed || !scope.current()) {
        co_return;
    }
    if (state() == AuthStatus::pendingConfirmation) {
        // Starting from a first delay of f, the waits run f, 2f, 4f and so on until the maximum
        // holds them. The running flag is already down, so the mark below can set a new timer.
        m_confirmationRetryDelay = std::clamp(m_confirmationRetryDelay * 2, kFirstRetryDelaySeconds,
                                              kMaxRetryDelaySeconds);
        markPendingConfirmation();
    } else if (state() == AuthStatus::authenticated) {
        resetConfirmationRetry();
    }
}

void AuthStateNotifier::resetConfirmationRetry() {
    m_confirmationRetryTimer.reset();
    m_confirmationRetryDelay = kFirstRetryDelaySeconds;
    m_confirmationRetryRunning = false;
    m_confirmationRetryAttempts = 0;
    m_nextConfirmationRetryAt.reset();
    m_keychainNotice.reset();
    setRecoveryNotice(AuthRecoveryNotice::none);
}

QCoro::Task<bool> AuthStateNotifier::retryAuthentication() {
    if (m_manualRetryInFlight) {
        // Copied first, because the member may be reset while this caller is still waiting.
        auto running = *m_manualRetryInFlight;
        co_return co_await running;
    }
    if (m_confirmationRetryAttempts > 5 && !m_confirmationRetryTimer) {
        resetConfirmationRetry();
    }
    auto future = toolkit::SharedFuture<bool>::fromTask(runManualRetry());
    // A run that finished without suspending is not stored, so the member holds only runs in
    // progress. The continuation goes through a QPointer because the notifier may be destroyed
    // first.
    if (!future.isFinished()) {
        m_manualRetryInFlight = future;
        QPointer<AuthStateNotifier> self(this);
        future.then(this, [self] {
            if (self) {
                self->m_manualRetryInFlight.reset();
            }
        });
    }
    co_return co_await future;
}

QCoro::Task<bool> AuthStateNotifier::runManualRetry() {
    QPointer<AuthStateNotifier> self(this);
    if (state() == AuthStatus::localStorageBlocked) {
        co_return false;
    }
    // With the next attempt due at 10:00:30, a manual retry at 10:00:10 returns false without any
    // check; from 10:00:30 on it goes ahead.
    if (m_nextConfirmationRetryAt && *m_nextConfirmationRetryAt > now()) {
        co_return false;
    }
    // Stable credentials still waiting to be stored are persisted first, with a fresh attempt
    // count, and only then is the session refreshed.
    if (m_pendingStableCredentials && m_currentCredentials &&
        m_currentCredentials->sessionMode() == SessionCredentials::kStableV2) {
        m_stablePersistAttempts = 0;
        co_await persistStableSession(m_generation);
        if (!self) {
            co_return false;
        }
        if (m_accessToken) {
            co_return co_await refreshSession();
        }
    }
    co_await checkToken();
    // `self` is tested first, since reading the state of a destroyed notifier would be undefined.
    co_return self&& state() == AuthStatus::authenticated;
}
