/*
 * Loads a profile only for the expected user, checking the identity before the request and again
 * after its answer.
 */
#include "app/providers/UserProfileProvider.h"

#include "toolkit/core/Errors.h"

QCoro::Task<UserProfile> loadUserProfile(std::shared_ptr<AuthStateNotifier> notifier,
                                         std::shared_ptr<AccountService> service, QString userId) {
    if (notifier->userId() != userId) {
        throw toolkit::StateError(QStringLiteral("Another user is signed in"));
    }
    // Captured before the wait, so that a change of user during the request is noticed.
    const auto sameIdentity = notifier->captureLocalIdentityScope();
    UserProfile profile = co_await service->getUserProfile();
    if (!sameIdentity()) {
        throw toolkit::StateError(QStringLiteral("Another user is signed in"));
    }
    co_return profile;
}
