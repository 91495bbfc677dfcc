/*
 * Takes launch events posted by signed-in callers and keeps the body of each new one in
 * `accepted`. A request must pass the sign-in check and then the field check before its id is
 * remembered, so a refused event can be sent again with the same id and still count.
 */
#include "tests/fake_service/LaunchEventEndpoints.h"

#include "tests/fake_service/RequestFields.h"

namespace fakeservice {

LaunchEventEndpoints::LaunchEventEndpoints(FakeService& service, AuthEndpoints& auth)
    : m_auth(auth) {
    service.route("POST", QStringLiteral("/app/launch-events"),
                  [this](const RecordedRequest& r) { return post(r); });
}

Reply LaunchEventEndpoints::post(const RecordedRequest& request) {
    if (!fields::caller(m_auth, request)) {
        return fields::unauthorized();
    }
    const nlohmann::json body = request.json();
    const auto eventId = fields::text(body, "event_id");
    const auto factId = fields::text(body, "fact_id");
    // A missing contract version compares unequal to 1, so it is refused like a wrong one.
    if (!eventId || !factId || fields::integer(body, "contract_version") != 1 ||
        !fields::text(body, "event") || !fields::text(body, "observed_at")) {
        return Reply::error(422, QStringLiteral("INVALID_LAUNCH_EVENT"));
    }
    // The id set is shared by all callers. A repeat gets the same 202, built from its own body,
    // but its body is not kept.
    if (!m_eventIds.contains(*eventId)) {
        m_eventIds.insert(*eventId);
        accepted.append(body);
    }
    return Reply::json(202, {{"accepted", true},
                             {"event_id", fields::utf8(*eventId)},
                             {"fact_id", fields::utf8(*factId)}});
}

} // namespace fakeservice
