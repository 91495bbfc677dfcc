#pragma once

#include "app/models/account/RealtimeLeaseHandle.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class AccountService;

// Keeps a held realtime lease alive: renews it every interval and takes the renewed handle
// (the service may hand out a new fencing token). Each renewal is bounded by a time-out of
// at most the interval and a tick is skipped while one is still out, so renewals never
// pile up against a stalled service. The first failure (a refusal, a time-out, a malformed
// reply) stops the renewals and is reported once.
class RealtimeLeaseHeartbeat : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval{20'000};
    static constexpr std::chrono::milliseconds kTimeout = kInterval;

    using FailureHandler = std::function<void(std::exception_ptr)>;

    RealtimeLeaseHeartbeat(std::shared_ptr<AccountService> service, RealtimeLeaseHandle handle,
                           FailureHandler onFailure, std::chrono::milliseconds interval = kInterval,
                           std::chrono::milliseconds timeout = kTimeout, QObject* parent = nullptr);
    ~RealtimeLeaseHeartbeat() override;

    // The handle to use from now on (for the socket headers and the release).
    const RealtimeLeaseHandle& handle() const { return m_handle; }
    bool isRunning() const { return m_timer.isActive(); }
    bool isRenewing() const { return m_inFlight; }

    // Stops renewing; an answer still out is dropped.
    void stop();

private:
    void tick();

    std::shared_ptr<AccountService> m_service;
    RealtimeLeaseHandle m_handle;
    FailureHandler m_onFailure;
    std::chrono::milliseconds m_timeout;
    QTimer m_timer;
    bool m_inFlight = false;
    quint64 m_generation = 0;
};
