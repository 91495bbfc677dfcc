/*
 * Links an opaque capability string to an account and later reports that account's deletion state.
 * Registration needs a valid access token and stores the capability with the session's user id,
 * while the status call needs the capability alone. The two maps meet on the user id, so one state
 * answers for several capabilities of the same account. The route handlers capture this object, so
 * it has to outlive the requests the service handles.
 */
#include "tests/fake_service/DeletionNoticeEndpoints.h"

#include <nlohmann/json.hpp>

namespace fakeservice {

namespace {

// A missing or non-string field and a value under 43 characters both come back empty, so callers
// test one condition: 42 characters are refused, 43 pass.
QString deletionCapabilityOf(const RecordedRequest& request) {
    const auto body = request.json();
    if (!body.is_object() || !body.contains("capability") || !body["capability"].is_string()) {
        return {};
    }
    const QString capability = QString::fromStdString(body["capability"].get<std::string>());
    return capability.size() >= 43 ? capability : QString();
}

} // namespace

DeletionNoticeEndpoints::DeletionNoticeEndpoints(FakeService& service, AuthEndpoints& auth)
    : m_auth(auth) {
    service.route("POST", QStringLiteral("/account/deletion-notices"),
                  [this](const RecordedRequest& r) { return registerCapability(r); });
    service.route("POST", QStringLiteral("/account/deletion-notices/status"),
                  [this](const RecordedRequest& r) { return status(r); });
}

void DeletionNoticeEndpoints::setDeletionState(const QString& userId, const QString& state) {
    if (state.isEmpty()) {
        m_states.remove(userId);
    } else {
        m_states.insert(userId, state);
    }
}

Reply DeletionNoticeEndpoints::registerCapability(const RecordedRequest& request) {
    if (featureDisabled) {
        return Reply::error(410, QStringLiteral("FEATURE_DISABLED"));
    }
    const QByteArray token = request.bearerToken();
    const auto session = m_auth.sessionOfAccessToken(token);
    if (!m_auth.isAccessTokenValid(token) || !session) {
        return Reply::error(401, QStringLiteral("UNAUTHORIZED"));
    }
    const QString capability = deletionCapabilityOf(request);
    if (capability.isEmpty()) {
        return Reply::error(400, QStringLiteral("INVALID_REQUEST"));
    }
    // Registering a known capability from another account replaces its owner.
    m_registrations.insert(capability, session->userId);
    return Reply::json(200, {{"registered", true}});
}

Reply DeletionNoticeEndpoints::status(const RecordedRequest& request) {
    if (featureDisabled) {
        return Reply::error(410, QStringLiteral("FEATURE_DISABLED"));
    }
    // An unusable capability looks up the empty key, which registration refuses to store, so it
    // ends in the same 404 as an unknown one.
    const QString userId = m_registrations.value(deletionCapabilityOf(request));
    const QString state = m_states.value(userId);
    if (userId.isEmpty() || state.isEmpty()) {
        return Reply::error(404, QStringLiteral("NOT_FOUND"));
    }
    return Reply::json(200, {{"status", state.toStdString()}});
}

} // namespace fakeservice
