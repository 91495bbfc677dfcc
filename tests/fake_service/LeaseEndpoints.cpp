/*
 * Grants, renews and releases leases, kept in one hash with at most one entry per user id. Each
 * handler checks the caller first, then `leasesEnabled`, then the body. Fencing tokens come from
 * one counter shared by all users, so a later grant has a higher token than any earlier one.
 * Expiry is judged by the clock of AuthEndpoints at each lookup; an expired entry stays in the
 * hash, treated as absent, until the user's next acquisition overwrites it.
 */
#include "tests/fake_service/LeaseEndpoints.h"

#include "tests/fake_service/RequestFields.h"

namespace fakeservice {

namespace {

Reply leasesDisabled() {
    return Reply::error(403, QStringLiteral("FEATURE_DISABLED"));
}

Reply leaseConflict() {
    return Reply::error(409, QStringLiteral("REALTIME_LEASE_CONFLICT"));
}

} // namespace

LeaseEndpoints::LeaseEndpoints(FakeService& service, AuthEndpoints& auth)
    : m_auth(auth) {
    // The returned callable holds `this`, so this object must live for as long as its routes can
    // be called.
    auto bind = [this](Reply (LeaseEndpoints::*member)(const RecordedRequest&)) {
        return [this, member](const RecordedRequest& r) { return (this->*member)(r); };
    };
    service.route("POST", QStringLiteral("/realtime/lease/acquire"),
                  bind(&LeaseEndpoints::acquire));
    service.route("POST", QStringLiteral("/realtime/lease/heartbeat"),
                  bind(&LeaseEndpoints::heartbeat));
    service.route("DELETE", QStringLiteral("/realtime/lease/current"),
                  bind(&LeaseEndpoints::release));
}

std::optional<LeaseEndpoints::Lease> LeaseEndpoints::leaseOf(const QString& userId) const {
    const auto it = m_leases.constFind(userId);
    // The end is exclusive: with the default 60 s, a lease acquired at 0 s is live at 59 s and
    // gone at 60 s.
    if (it == m_leases.constEnd() || it->expiresAt <= m_auth.clock()) {
        return std::nullopt;
    }
    return *it;
}

nlohmann::json LeaseEndpoints::handleReply(const Lease& lease) const {
    return {{"session_id", fields::utf8(lease.sessionId)},
            {"fencing_token", lease.fencingToken},
            {"expires_at", fields::utf8(Iso8601::format(lease.expiresAt))}};
}

// Points into the hash so that `heartbeat` can change the lease in place. Use the pointer before
// the hash is next changed, and do not keep it.
LeaseEndpoints::Lease* LeaseEndpoints::heldLease(const QString& userId,
                                                 const nlohmann::json& body) {
    const auto sessionId = fields::text(body, "session_id");
    const auto token = fields::integer(body, "fencing_token");
    const auto it = m_leases.find(userId);
    if (!sessionId || !token || it == m_leases.end() || it->sessionId != *sessionId ||
        it->fencingToken != *token || it->expiresAt <= m_auth.clock()) {
        return nullptr;
    }
    return &*it;
}

Reply LeaseEndpoints::acquire(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    if (!leasesEnabled) {
        return leasesDisabled();
    }
    const auto body = request.json();
    const auto sessionId = fields::text(body, "session_id");
    const auto deviceId = fields::text(body, "device_id");
    const auto takeover = fields::boolean(body, "confirmed_takeover");
    // The takeover flag must be present: an explicit false passes here and is judged below, a
    // missing one is refused.
    if (!sessionId || sessionId->isEmpty() || !deviceId || !takeover) {
        return fields::invalidRequest();
    }
    // A copy, because the insert below overwrites the entry and the callback still needs the old
    // session id.
    const auto current = leaseOf(*userId);
    // The session that holds the lease may acquire it again without a takeover. It gets a new
    // token, so its previous handle no longer works.
    const bool replacing = current && current->sessionId != *sessionId;
    if (replacing && !*takeover) {
        return leaseConflict();
    }
    Lease lease{*sessionId, *deviceId, ++m_fencingCounter, m_auth.clock() + leaseLifetime};
    m_leases.insert(*userId, lease);
    // Called after the insert, so a callback that looks the lease up finds the new holder.
    // Replacing an expired lease tells nobody, as `leaseOf` did not return it.
    if (replacing && onLeaseReplaced) {
        onLeaseReplaced(*userId, current->sessionId);
    }
    return Reply::json(200, handleReply(lease));
}

Reply LeaseEndpoints::heartbeat(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    if (!leasesEnabled) {
        return leasesDisabled();
    }
    Lease* lease = heldLease(*userId, request.json());
    if (!lease) {
        return leaseConflict();
    }
    // Counted from now, not from the old expiry: with 60 s, a heartbeat at 40 s moves the end from
    // 60 s to 100 s.
    lease->expiresAt = m_auth.clock() + leaseLifetime;
    // From here on only the token in this reply matches; a heartbeat or release with the previous
    // one finds no lease.
    if (newFencingTokenOnHeartbeat) {
        lease->fencingToken = ++m_fencingCounter;
    }
    Reply reply = Reply::json(200, handleReply(*lease));
    reply.delay = heartbeatDelay;
    return reply;
}

Reply LeaseEndpoints::release(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    if (!leasesEnabled) {
        return leasesDisabled();
    }
    // A stale handle releases nothing: the lease may belong to a session that took it over.
    const bool released = heldLease(*userId, request.json()) != nullptr;
    if (released) {
        m_leases.remove(*userId);
    }
    return Reply::json(200, {{"released", released}});
}

} // namespace fakeservice
