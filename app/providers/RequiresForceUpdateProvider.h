#pragma once

#include "toolkit/state/Provider.h"

// True while the latest version-check answer makes updating mandatory. Until the version
// check exists there is no answer, so no update is forced.
inline const toolkit::state::Provider<bool>
    requiresForceUpdateProvider([](toolkit::state::Ref&) { return false; },
                                QStringLiteral("requiresForceUpdateProvider"));
