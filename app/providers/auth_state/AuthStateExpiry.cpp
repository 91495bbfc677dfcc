/*
 * Warns as the refresh expiry approaches and signs the user out when a session is finally refused.
 * The warning works with a single timer whose callback recomputes everything from the current
 * time.
 */
#include "app/providers/auth_state/AuthStateScope.h"

using namespace authstate;
using namespace std::chrono_literals;

// The end of a session: the warnings before its refresh expiry, and a final refusal.

void AuthStateNotifier::scheduleSessionExpiryWarning() {
    m_expiryWarningTimer.reset();
    setExpiryWarning(SessionExpiryWarning::none);
    if (!m_refreshExpiresAt || !m_mounted) {
        return;
    }
    const auto remaining = *m_refreshExpiresAt - now();
    if (remaining <= 0us) {
        return;
    }
    if (remaining <= std::chrono::minutes(15)) {
        setExpiryWarning(SessionExpiryWarning::withinFifteenMinutes);
        return;
    }
    std::chrono::microseconds delay;
    if (remaining > std::chrono::hours(24)) {
        // With 30 hours left, the timer waits 6 hours without a warning; at 24 hours the one-day
        // warning appears and the next wait is 23 h 45 min, ending at the fifteen-minute warning.
        delay = remaining - std::chrono::hours(24);
    } else {
        setExpiryWarning(SessionExpiryWarning::withinOneDay);
        delay = remaining - std::chrono::minutes(15);
    }
    m_expiryWarningTimer =
        m_deps.scheduler->schedule(delay, [this] { scheduleSessionExpiryWarning(); });
}

QCoro::Task<bool> AuthStateNotifier::expireSession() {
    Scope scope{this, m_generation};
    // Stored data goes first: if it cannot be cleared, memory and state are left alone here. The
    // result is false on every path.
    if (co_await clearStoredSessionOrBlock(scope.taken) != StoredSessionClear::cleared ||
        !scope.current()) {
        co_return false;
    }
    clearMemoryData();
    setRecoveryNotice(AuthRecoveryNotice::signInRequired);
    setState(AuthStatus::unauthenticated);
    co_return false;
}
