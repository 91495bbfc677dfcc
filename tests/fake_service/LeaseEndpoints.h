#pragma once

#include "tests/fake_service/AuthEndpoints.h"

#include <QHash>

#include <functional>

namespace fakeservice {

// The realtime lease: one live session per account. A lease held by another session that has
// not expired refuses an acquisition ("REALTIME_LEASE_CONFLICT") unless the caller confirms
// the takeover, which hands the lease over with a higher fencing token; the old holder's
// heartbeats are then refused.
class LeaseEndpoints {
public:
    struct Lease {
        QString sessionId;
        QString deviceId;
        qint64 fencingToken = 0;
        Instant expiresAt;
    };

    LeaseEndpoints(FakeService& service, AuthEndpoints& auth);

    std::chrono::seconds leaseLifetime{60};
    bool leasesEnabled = true; // false: every call answers "FEATURE_DISABLED"
    bool newFencingTokenOnHeartbeat = false;
    std::chrono::milliseconds heartbeatDelay{0}; // how late a renewal is answered
    // Told when a confirmed takeover hands a live lease to another session.
    std::function<void(const QString& userId, const QString& replacedSessionId)> onLeaseReplaced;

    std::optional<Lease> leaseOf(const QString& userId) const;

private:
    Reply acquire(const RecordedRequest& request);
    Reply heartbeat(const RecordedRequest& request);
    Reply release(const RecordedRequest& request);
    nlohmann::json handleReply(const Lease& lease) const;
    // The caller's lease when the body names it (session id and fencing token) and it is live.
    Lease* heldLease(const QString& userId, const nlohmann::json& body);

    AuthEndpoints& m_auth;
    QHash<QString, Lease> m_leases; // by user id
    qint64 m_fencingCounter = 0;
};

} // namespace fakeservice
