/*
 * Returns whatever signing identity the test has stored and counts how often it was asked for.
 */
#pragma once

#include "host/platform/CodeIdentityProvider.h"

namespace hosttest {

class FakeCodeIdentityProvider final : public host::CodeIdentityProvider {
public:
    host::SigningIdentity identity;
    int calls = 0;
    host::SigningIdentity currentSigningIdentity() override {
        ++calls;
        return identity;
    }
};

} // namespace hosttest
