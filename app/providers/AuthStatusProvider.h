#pragma once

#include "app/models/AuthStatus.h"
#include "toolkit/state/Provider.h"

// The current sign-in status as the root and the gate route by it.
inline const toolkit::state::StateProvider<AuthStatus>
    authStatusProvider([](toolkit::state::Ref&) { return AuthStatus::unknown; },
                       QStringLiteral("authStatusProvider"));
