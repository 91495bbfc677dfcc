#include "tests/fake_service/EndpointSet.h"

namespace fakeservice {

EndpointSet::EndpointSet(FakeService& service)
    : auth(service)
    , lease(service, auth)
    , consent(service, auth)
    , deletion(service, auth) {}

} // namespace fakeservice
