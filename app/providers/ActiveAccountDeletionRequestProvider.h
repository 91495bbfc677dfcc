#pragma once

#include "app/providers/AccountServiceProvider.h"
#include "toolkit/state/Provider.h"

// The account's pending deletion request, or none; fetched anew each time it is watched anew.
inline const toolkit::state::FutureProvider<std::optional<AccountDeletionRequestResult>>
    activeAccountDeletionRequestProvider(
        [](toolkit::state::Ref& ref) {
            return ref.read(accountServiceProvider)->getActiveAccountDeletionRequest();
        },
        QStringLiteral("activeAccountDeletionRequestProvider"), toolkit::state::autoDispose);
