#pragma once

#include "tests/fake_service/AuthEndpoints.h"
#include "tests/fake_service/ConsentEndpoints.h"
#include "tests/fake_service/DeletionEndpoints.h"
#include "tests/fake_service/GoogleEndpoints.h"
#include "tests/fake_service/LaunchEventEndpoints.h"
#include "tests/fake_service/LeaseEndpoints.h"
#include "tests/fake_service/RealtimeEndpoint.h"
#include "tests/fake_service/SummaryEndpoints.h"
#include "tests/fake_service/VersionEndpoints.h"

namespace fakeservice {

// Every endpoint family of the service installed on one FakeService, sharing one set of
// accounts and sessions: what the local stand-in program serves and what tests of whole flows
// start from.
class EndpointSet {
public:
    explicit EndpointSet(FakeService& service);

    AuthEndpoints auth;
    LeaseEndpoints lease;
    ConsentEndpoints consent;
    DeletionEndpoints deletion;
    RealtimeEndpoint realtime;
    GoogleEndpoints google;
    SummaryEndpoints summary;
    VersionEndpoints versions;
    LaunchEventEndpoints launchEvents;
};

} // namespace fakeservice
