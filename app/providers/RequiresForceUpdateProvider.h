#pragma once

#include "app/providers/VersionProviders.h"

// True while the latest version-check answer makes updating mandatory; false without one.
inline const toolkit::state::Provider<bool> requiresForceUpdateProvider(
    [](toolkit::state::Ref& ref) {
        const VersionCheckState state = ref.watch(appVersionProvider);
        return state.response && state.response->mustUpdate;
    },
    QStringLiteral("requiresForceUpdateProvider"));
