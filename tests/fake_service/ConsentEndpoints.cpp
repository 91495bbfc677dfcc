/*
 * Serves the requirement of each processing purpose and records what an account decides about it.
 * Both routes first resolve the caller through AuthEndpoints. A decision must quote the policy
 * version, provider set version and region that the requirement currently shows, so a client reads
 * the requirement before it posts. Accepted consents sit in one hash that the requirement reply
 * reads back, while the decisions also go to a list in the order they were recorded.
 */
#include "tests/fake_service/ConsentEndpoints.h"

#include "tests/fake_service/RequestFields.h"

#include <QRegularExpression>

namespace fakeservice {

namespace {

// Matches the full request path with its /api/v1 prefix, although the routes are registered
// without it. A purpose may hold only lower-case letters and underscores; on anything else the
// capture is empty, which the default requirements do not contain.
const QRegularExpression
    kRequirementPath(QStringLiteral("^/api/v1/processing-consents/([a-z_]+)/requirement$"));

} // namespace

ConsentEndpoints::ConsentEndpoints(FakeService& service, AuthEndpoints& auth)
    : m_auth(auth) {
    requirements.insert(QStringLiteral("realtime_audio"), Requirement{});
    requirements.insert(QStringLiteral("ai_summary"), Requirement{});
    // The routes are fixed here for these two purposes. One added to requirements later can be
    // recorded but has no GET route, and one removed from it answers 404.
    for (const auto& purpose : {QStringLiteral("realtime_audio"), QStringLiteral("ai_summary")}) {
        service.route("GET", QStringLiteral("/processing-consents/%1/requirement").arg(purpose),
                      [this](const RecordedRequest& r) { return requirement(r); });
    }
    service.route("POST", QStringLiteral("/processing-consents"),
                  [this](const RecordedRequest& r) { return record(r); });
}

// The line break keeps the two parts apart, so that user "ab" with purpose "c" and user "a" with
// purpose "bc" do not share a key.
QString ConsentEndpoints::acceptedKey(const QString& userId, const QString& purpose) {
    return userId + QLatin1Char('\n') + purpose;
}

std::optional<QString> ConsentEndpoints::acceptedConsentId(const QString& userId,
                                                           const QString& purpose) const {
    const auto it = m_accepted.constFind(acceptedKey(userId, purpose));
    return it == m_accepted.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// Draws from the same counter as recorded decisions and replaces an id accepted earlier. It adds
// nothing to m_decisions.
void ConsentEndpoints::grant(const QString& userId, const QString& purpose) {
    m_accepted.insert(acceptedKey(userId, purpose),
                      QStringLiteral("consent-%1").arg(++m_consentCounter));
}

Reply ConsentEndpoints::requirement(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    const QString purpose = kRequirementPath.match(request.path).captured(1);
    const auto it = requirements.constFind(purpose);
    if (it == requirements.constEnd()) {
        return Reply::error(404, QStringLiteral("NOT_FOUND"));
    }
    nlohmann::json providers = nlohmann::json::array();
    for (const auto& provider : it->providers) {
        providers.push_back(fields::utf8(provider));
    }
    nlohmann::json reply = {{"purpose", fields::utf8(purpose)},
                            {"policy_version", fields::utf8(it->policyVersion)},
                            {"policy_url", fields::utf8(it->policyUrl)},
                            {"provider_set_version", fields::utf8(it->providerSetVersion)},
                            {"region", fields::utf8(it->region)},
                            {"providers", providers}};
    // The field is absent, not null, while the account has no accepted consent for the purpose.
    if (const auto accepted = acceptedConsentId(*userId, purpose)) {
        reply["accepted_consent_id"] = fields::utf8(*accepted);
    }
    return Reply::json(200, reply);
}

Reply ConsentEndpoints::record(const RecordedRequest& request) {
    const auto userId = fields::caller(m_auth, request);
    if (!userId) {
        return fields::unauthorized();
    }
    const QByteArray key = request.header("idempotency-key");
    if (key.isEmpty()) {
        return fields::invalidRequest();
    }
    // The user id is part of the key, so two accounts may send the same idempotency key without
    // getting each other's reply.
    const QString replayKey = *userId + QLatin1Char('\n') + QString::fromLatin1(key);
    if (const auto replay = m_replies.constFind(replayKey); replay != m_replies.constEnd()) {
        return *replay;
    }
    Reply reply = recordDecision(*userId, request.json());
    // Only a success is kept. After a 409 for a changed requirement, the client can send the
    // corrected decision under the same key.
    if (reply.status == 200) {
        m_replies.insert(replayKey, reply);
    }
    return reply;
}

Reply ConsentEndpoints::recordDecision(const QString& userId, const nlohmann::json& body) {
    const auto purpose = fields::text(body, "purpose");
    const auto policyVersion = fields::text(body, "policy_version");
    const auto providerSetVersion = fields::text(body, "provider_set_version");
    const auto region = fields::text(body, "region");
    const auto locale = fields::text(body, "locale");
    const auto decision = fields::text(body, "decision");
    // The purpose must be known before the lookup below, because operator[] on a non-const QHash
    // would insert a default requirement for an unknown one.
    if (!purpose || !requirements.contains(*purpose) || !policyVersion || !providerSetVersion ||
        !region || !locale || !decision) {
        return fields::invalidRequest();
    }
    const Requirement& current = requirements[*purpose];
    if (*policyVersion != current.policyVersion ||
        *providerSetVersion != current.providerSetVersion || *region != current.region) {
        return Reply::error(409, QStringLiteral("CONSENT_REQUIREMENT_CHANGED"));
    }
    const QString key = acceptedKey(userId, *purpose);
    QString consentId;
    if (*decision == QStringLiteral("granted") || *decision == QStringLiteral("declined")) {
        // The field must be sent as an explicit null with these two decisions; leaving it out is
        // as invalid as giving an id.
        if (!body.contains("withdraws_consent_id") || !body["withdraws_consent_id"].is_null()) {
            return fields::invalidRequest();
        }
        consentId = QStringLiteral("consent-%1").arg(++m_consentCounter);
        // A declined decision gets an id as well, but m_accepted keeps whatever it held.
        if (*decision == QStringLiteral("granted")) {
            m_accepted.insert(key, consentId);
        }
    } else if (*decision == QStringLiteral("withdrawn")) {
        const auto withdrawn = fields::text(body, "withdraws_consent_id");
        // The id must match the one accepted now. After consent-1 is withdrawn its entry is gone,
        // so withdrawing consent-1 again under a new key gets 409.
        if (!withdrawn || m_accepted.value(key) != *withdrawn) {
            return Reply::error(409, QStringLiteral("CONSENT_NOT_GRANTED"));
        }
        m_accepted.remove(key);
        // A withdrawal reuses the id it ends and leaves the counter alone: grant consent-1,
        // withdraw consent-1, and the next grant is consent-2.
        consentId = *withdrawn;
    } else {
        return fields::invalidRequest();
    }
    m_decisions.append({userId, *purpose, *decision, consentId, *locale});
    return Reply::json(
        200, {{"consent_id", fields::utf8(consentId)}, {"decision", fields::utf8(*decision)}});
}

} // namespace fakeservice
