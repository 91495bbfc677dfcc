/*
 * Keeps a stable session alive and stored. `recordUserActivity` lets through one report at a time,
 * `reportActivity` asks the service for a later expiry, and an extended record becomes
 * `m_pendingStableCredentials`, which `persistStableSession` writes through the storage chain and
 * retries on a timer. The work carries the generation it began with and checks it again after
 * waits, so a result for an earlier sign-in is dropped.
 */
#include "app/providers/auth_state/AuthStateScope.h"

#include "app/providers/auth_state/AuthReplyFields.h"
#include "toolkit/core/Errors.h"

using namespace authstate;

// Stable sessions: their write retried with back-off, and the activity report that extends them.

QCoro::Task<void> AuthStateNotifier::persistStableSession(qint64 taken) {
    Scope scope{this, taken};
    if (!m_pendingStableCredentials || !scope.current()) {
        co_return;
    }
    // Copied because the pending record may be replaced while the write is waiting.
    const SessionCredentials record = *m_pendingStableCredentials;
    bool saved = false;
    // The exception is held, not rethrown. Unless `blockOnClearFailure` claims it, `saved` stays
    // false and the failed write goes on to the retry below.
    std::exception_ptr failure;
    try {
        saved = co_await saveStoredSession(record, taken);
    } catch (...) {
        failure = std::current_exception();
    }
    if (scope.blockOnClearFailure(failure) || !scope.current()) {
        co_return;
    }
    if (saved) {
        m_persistedCredentials = record;
        // Only the record just written is taken off. If a newer one became pending during the
        // write, it stays and is scheduled below.
        if (m_pendingStableCredentials && m_pendingStableCredentials->encode() == record.encode()) {
            m_pendingStableCredentials.reset();
        }
        m_stablePersistAttempts = 0;
    }
    // At most one timer is held, and its callback empties the member so that the next failure can
    // schedule again. The delay doubles with each attempt: 5 seconds for n = 0, then 10, then 20.
    // The count returns to zero here only after a successful save, so once the limit is reached
    // this method sets no further timer.
    if (m_pendingStableCredentials && !m_stablePersistTimer &&
        m_stablePersistAttempts < kMaxStablePersistAttempts) {
        const qint64 n = m_stablePersistAttempts++;
        m_stablePersistTimer =
            m_deps.scheduler->schedule(std::chrono::seconds(5LL << n), [this, taken] {
                m_stablePersistTimer.reset();
                if (isCurrentGeneration(taken)) {
                    toolkit::SharedFuture<void>::fromTask(persistStableSession(taken));
                }
            });
    }
}

QCoro::Task<void> AuthStateNotifier::recordUserActivity() {
    // A caller that arrives during a report waits for that one instead of sending a second.
    if (m_activityReportInFlight) {
        auto running = *m_activityReportInFlight;
        co_await running;
        co_return;
    }
    if (m_lastActivityReportAt && now() - *m_lastActivityReportAt < kActivityThrottle) {
        co_return;
    }
    auto future = toolkit::SharedFuture<void>::fromTask(reportActivity(m_generation));
    // A report that finished without waiting is not stored, as there is nothing left to share.
    if (!future.isFinished()) {
        m_activityReportInFlight = future;
        QPointer<AuthStateNotifier> self(this);
        future.then(this, [self] {
            // The stored future is checked again because this callback may run after a newer
            // report has taken its place; one still running must be kept.
            if (self && self->m_activityReportInFlight &&
                self->m_activityReportInFlight->isFinished()) {
                self->m_activityReportInFlight.reset();
            }
        });
    }
    co_await future;
}

QCoro::Task<void> AuthStateNotifier::reportActivity(qint64 taken) {
    Scope scope{this, taken};
    if (!scope.current() || !m_refreshToken || state() == AuthStatus::localStorageBlocked) {
        co_return;
    }
    // Set before any request, so a failed report also counts against the throttle. The early
    // return above leaves the time untouched.
    m_lastActivityReportAt = now();
    const auto isStable = [this] {
        return m_currentCredentials &&
               m_currentCredentials->sessionMode() == SessionCredentials::kStableV2;
    };
    try {
        // A session of another mode has to be refreshed into a stable one first. The mode is
        // tested again afterwards, because a successful refresh need not have changed it.
        if (!isStable()) {
            if (!m_deps.stableSessionsEnabled) {
                co_return;
            }
            if (!co_await refreshSession()) {
                co_return;
            }
        }
        if (!scope.current() || !isStable()) {
            co_return;
        }
        const auto token = co_await getValidAccessToken();
        if (!scope.current() || !token) {
            co_return;
        }
        const HttpResponse response =
            co_await send(kPost, QStringLiteral("/auth/session/stable/activity"),
                          bearerHeaders(*token), std::nullopt, m_deps.requestTimeout);
        if (!scope.current() || response.statusCode != 200) {
            co_return;
        }
        const auto reply = decodeObject(response.body);
        if (stringField(reply, "session_mode") != SessionCredentials::kStableV2) {
            co_return;
        }
        const auto text = stringField(reply, "refresh_expires_at");
        const auto expiry = text ? Iso8601::parse(*text) : std::nullopt;
        if (!expiry) {
            // Caught by the handler at the end of this method, so a bad date ends the report
            // quietly and leaves the stored expiry as it was.
            throw toolkit::FormatError(QStringLiteral("Refresh expiry cannot be parsed"));
        }
        m_lastActivityReportAt = now();
        // The expiry only moves forward; an equal or earlier one changes nothing. The record must
        // be made pending before the call, since `persistStableSession` returns at once without
        // one.
        if (m_currentCredentials && *expiry > m_currentCredentials->refreshExpiresAt()) {
            const SessionCredentials extended = m_currentCredentials->copyWith(*expiry);
            restoreSession(extended);
            m_pendingStableCredentials = extended;
            co_await persistStableSession(taken);
        }
    } catch (...) {
        // Activity reports fail silently.
    }
}
