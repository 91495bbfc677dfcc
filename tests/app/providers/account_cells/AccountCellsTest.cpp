/*
 * Checks the providers that load a user's profile and pending deletion request, against a fake
 * service. The first two tests use the fixture's signed-in container and invalidate a profile to
 * force a new load; the third builds its own container and goes through a real login.
 */
#include "app/providers/ActiveAccountDeletionRequestProvider.h"
#include "app/providers/UserProfileProvider.h"
#include "tests/app/services/account/AccountFixture.h"

namespace {

class AccountCellsTest : public AccountFixture {
protected:
    // Waits for the load to finish; a failed load comes out as an exception, which the tests below
    // rely on.
    UserProfile profileOf(const QString& userId) {
        return testsupport::runFuture(container.future(userProfileProvider(userId)));
    }
};

} // namespace

TEST_F(AccountCellsTest, TheProfileBelongsToTheUserItIsKeyedBy) {
    EXPECT_EQ(profileOf(QStringLiteral("user-1")).email, kAccountEmail);

    signIn(QStringLiteral("bo@example.test"), QStringLiteral("bo-password"));
    EXPECT_EQ(profileOf(QStringLiteral("user-2")).email, QStringLiteral("bo@example.test"));
    // Asking for the previous user's profile while another is signed in gets nothing of theirs.
    container.invalidate(userProfileProvider(QStringLiteral("user-1")));
    // Without the invalidation the profile loaded earlier for this user could be handed out again,
    // and the check on who is signed in would not run.
    EXPECT_THROW(profileOf(QStringLiteral("user-1")), toolkit::StateError);
}

TEST_F(AccountCellsTest, AFailedProfileLoadCanBeTriedAgain) {
    // The queued error answers one request, so the load after the invalidation gets the service's
    // ordinary reply.
    service.enqueueReply("GET", QStringLiteral("/account/profile"),
                         fakeservice::Reply::error(500, QStringLiteral("DOWN")));
    EXPECT_THROW(profileOf(QStringLiteral("user-1")), std::runtime_error);
    container.invalidate(userProfileProvider(QStringLiteral("user-1")));
    EXPECT_EQ(profileOf(QStringLiteral("user-1")).email, kAccountEmail);
}

TEST_F(AccountCellsTest, TheRealCellsReachTheServiceThroughTheSignedInSession) {
    toolkit::state::ProviderContainer cells;
    // Just the storage and the service address are replaced; the cells between them are the real
    // ones.
    cells.overrideWith(secureStorageServiceProvider, storage);
    cells.overrideWith(authApiBaseUrlProvider, service.apiBaseUrl());
    auto signedIn = cells.notifierPtr(authStateNotifierProvider);
    // Start-up must finish before the login, so that restoring a stored session cannot interfere
    // with it.
    testsupport::runFuture(signedIn->initializationFuture());
    ASSERT_TRUE(testsupport::runCoro(signedIn->login(kAccountEmail, kAccountPassword)));

    auto active = testsupport::runFuture(cells.future(activeAccountDeletionRequestProvider));
    EXPECT_FALSE(active);
    // Two reads must give the same service object, not a new one per read.
    EXPECT_EQ(cells.read(accountServiceProvider), cells.read(accountServiceProvider));
    EXPECT_EQ(testsupport::runCoro(cells.read(accountServiceProvider)->getUserProfile()).email,
              kAccountEmail);
}
