#pragma once

#include "app/core/database/AppDatabaseProvider.h"
#include "app/providers/AuthProviders.h"
#include "app/services/DeletionNoticeApi.h"
#include "app/services/DeletionNoticeLifecycle.h"
#include "toolkit/state/Provider.h"

#include <optional>

// The account's deletion-notice cells. The root watches the registration while signed in and
// the notice check otherwise.

// The account service's deletion-notice calls; none until the account service provides them
// (then the registration does nothing and the check answers no notice).
inline const toolkit::state::Provider<std::shared_ptr<DeletionNoticeApi>> deletionNoticeApiProvider(
    [](toolkit::state::Ref&) { return std::shared_ptr<DeletionNoticeApi>(); },
    QStringLiteral("deletionNoticeApiProvider"));

inline QCoro::Task<void> registerDeletionNotice(std::shared_ptr<DeletionNoticeApi> api) {
    if (api) {
        co_await api->registerDeletionNoticeCapability();
    }
}

// Released once the root stops watching it, so every entry into the signed-in state registers
// the capability again. A failure stays in the cell and is shown nowhere.
inline const toolkit::state::FutureProvider<void> deletionNoticeRegistrationProvider(
    [](toolkit::state::Ref& ref) {
        return registerDeletionNotice(ref.watch(deletionNoticeApiProvider));
    },
    QStringLiteral("deletionNoticeRegistrationProvider"), toolkit::state::autoDispose);

// Whether the sign-in state has settled on nobody signed in. The check below starts over at
// each entry into that state: while the session is still being restored at start-up it cannot
// tell whose notice it would handle.
inline const toolkit::state::Provider<bool> deletionNoticeSignedOutProvider(
    [](toolkit::state::Ref& ref) {
        return ref.watch(authStatusProvider) == AuthStatus::unauthenticated;
    },
    QStringLiteral("deletionNoticeSignedOutProvider"));

// The notice check; kept once computed until invalidated (the sign-in screen does so after a
// recovery and after a clean-up retry) or the signed-out state is entered again.
inline const toolkit::state::FutureProvider<std::optional<AccountDeletionNoticeState>>
    deletionNoticeLifecycleProvider(
        [](toolkit::state::Ref& ref) -> QCoro::Task<std::optional<AccountDeletionNoticeState>> {
            if (!ref.watch(deletionNoticeSignedOutProvider)) {
                return toolkit::state::detail::readyTask(
                    std::optional<AccountDeletionNoticeState>());
            }
            toolkit::state::ProviderContainer* container = &ref.container();
            return checkDeletionNotice(
                ref.notifierPtr(authStateNotifierProvider), ref.watch(deletionNoticeApiProvider),
                ref.read(secureStorageServiceProvider),
                [container] { return container->read(appDatabaseProvider); });
        },
        QStringLiteral("deletionNoticeLifecycleProvider"));
