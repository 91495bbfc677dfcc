#pragma once

#include "tests/fake_service/AuthEndpoints.h"
#include "tests/fake_service/ConsentEndpoints.h"
#include "tests/fake_service/DeletionEndpoints.h"
#include "tests/fake_service/LeaseEndpoints.h"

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
};

} // namespace fakeservice
