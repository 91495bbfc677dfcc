#pragma once

#include "app/providers/AccountServiceProvider.h"
#include "toolkit/state/Provider.h"

// The profile of one signed-in user, keyed by the user id so that a page never shows one
// user's profile to another; kept for the run, and fetched again after an invalidation (a
// failed load is not kept for good). A load that finds another user signed in by the time it
// is answered fails instead of filing that user's profile under this key.
QCoro::Task<UserProfile> loadUserProfile(std::shared_ptr<AuthStateNotifier> notifier,
                                         std::shared_ptr<AccountService> service, QString userId);

inline const toolkit::state::FutureProviderFamily<UserProfile, QString> userProfileProvider(
    [](toolkit::state::Ref& ref, const QString& userId) {
        return loadUserProfile(ref.container().notifierPtr(authStateNotifierProvider),
                               ref.read(accountServiceProvider), userId);
    },
    QStringLiteral("userProfileProvider"));
