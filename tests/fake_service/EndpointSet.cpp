/*
 * Constructs the endpoint families in declaration order: auth first, since the others receive it,
 * and lease before realtime.
 */
#include "tests/fake_service/EndpointSet.h"

namespace fakeservice {

EndpointSet::EndpointSet(FakeService& service)
    : auth(service)
    , lease(service, auth)
    , consent(service, auth)
    , deletion(service, auth)
    , realtime(service, auth, lease)
    , google(service, auth)
    , summary(service, auth)
    , versions(service, auth)
    , launchEvents(service, auth) {}

} // namespace fakeservice
