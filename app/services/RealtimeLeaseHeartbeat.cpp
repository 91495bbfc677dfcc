/*
 * Renews a lease on a timer and stops for good at the first error. Each tick starts renewOnce()
 * with the current handle, and its outcome either replaces that handle or ends in stop() and the
 * failure handler. m_inFlight keeps renewals from overlapping, while m_generation tells a current
 * answer from one that stop() has made stale.
 */
#include "app/services/RealtimeLeaseHeartbeat.h"

#include "app/services/AccountService.h"
#include "toolkit/async/WithTimeout.h"

#include <QCoroTask>
#include <QPointer>

namespace {

struct HeartbeatOutcome {
    std::optional<RealtimeLeaseHandle> renewed;
    std::exception_ptr error;
};

// Takes its arguments by value and uses no member, so it can finish after the heartbeat is gone.
// Errors are returned in the outcome because the callback in tick() receives only a result.
QCoro::Task<HeartbeatOutcome> renewOnce(std::shared_ptr<AccountService> service,
                                        RealtimeLeaseHandle handle,
                                        std::chrono::milliseconds timeout) {
    HeartbeatOutcome outcome;
    try {
        outcome.renewed =
            co_await toolkit::withTimeout(service->heartbeatRealtimeLease(std::move(handle)),
                                          timeout, QStringLiteral("The lease heartbeat timed out"));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace

RealtimeLeaseHeartbeat::RealtimeLeaseHeartbeat(std::shared_ptr<AccountService> service,
                                               RealtimeLeaseHandle handle, FailureHandler onFailure,
                                               std::chrono::milliseconds interval,
                                               std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_handle(std::move(handle))
    , m_onFailure(std::move(onFailure))
    , m_timeout(std::min(timeout, interval)) {
    // The first renewal comes one full interval after construction. The time-out is capped above:
    // an interval of 5 s with the default time-out of 20 s gives 5 s.
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &RealtimeLeaseHeartbeat::tick);
    m_timer.start();
}

RealtimeLeaseHeartbeat::~RealtimeLeaseHeartbeat() = default;

void RealtimeLeaseHeartbeat::stop() {
    m_timer.stop();
    // Makes the callback of a renewal still out return early; since that callback then no longer
    // clears m_inFlight, it is cleared here.
    ++m_generation;
    m_inFlight = false;
}

void RealtimeLeaseHeartbeat::tick() {
    if (m_inFlight) {
        return;
    }
    m_inFlight = true;
    const quint64 generation = m_generation;
    QPointer<RealtimeLeaseHeartbeat> self(this);
    QCoro::connect(renewOnce(m_service, m_handle, m_timeout), this,
                   [self, generation](const HeartbeatOutcome& outcome) {
                       if (!self || generation != self->m_generation) {
                           return;
                       }
                       self->m_inFlight = false;
                       if (outcome.renewed) {
                           self->m_handle = *outcome.renewed;
                           return;
                       }
                       // Stopped before the handler runs, so the handler already sees isRunning()
                       // as false.
                       self->stop();
                       if (self->m_onFailure) {
                           self->m_onFailure(outcome.error);
                       }
                   });
}
