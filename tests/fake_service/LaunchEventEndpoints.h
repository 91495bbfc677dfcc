#pragma once

#include "tests/fake_service/AuthEndpoints.h"

#include <QList>
#include <QSet>

namespace fakeservice {

// Launch diagnostics events (signed in). An event of contract 1 with its ids is accepted and
// echoed once; the same event id again is accepted again without being counted twice. An
// event without its ids or of another contract is refused with 422.
class LaunchEventEndpoints {
public:
    LaunchEventEndpoints(FakeService& service, AuthEndpoints& auth);

    QList<nlohmann::json> accepted;

private:
    Reply post(const RecordedRequest& request);

    AuthEndpoints& m_auth;
    QSet<QString> m_eventIds;
};

} // namespace fakeservice
