/*
 * Resolves the auth notifier through a provider container and reads the outcome back through the
 * status and notice cells. One test goes from start-up through a login to a logout that the
 * keychain blocks; the other starts without a preference store. The overrides are set before the
 * notifier is first looked up, and its initialization is run to the end before a status is read.
 */
#include "app/providers/AuthProviders.h"
#include "tests/fake_service/AuthEndpoints.h"
#include "tests/support/CoroTest.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(AuthCells, TheNotifierCellPublishesItsStateAndMirrorsTheNotice) {
    fakeservice::FakeService service;
    fakeservice::AuthEndpoints endpoints(service);
    endpoints.addAccount({QStringLiteral("user-1"), QStringLiteral("ada@example.test"),
                          QStringLiteral("pw"), QStringLiteral("Ada")});
    auto keychain = std::make_shared<toolkit::InMemorySecureStorage>();
    toolkit::state::ProviderContainer container;
    // In-memory stores and the fake service's address replace the real ones; set any later, the
    // notifier could already have been built on the defaults.
    container.overrideWith(secureStorageServiceProvider,
                           std::make_shared<SecureStorageService>(
                               keychain, std::make_shared<toolkit::InMemoryPreferences>()));
    container.overrideWith(authApiBaseUrlProvider, service.apiBaseUrl());

    // Declared before the subscription whose callback appends to it, so it outlives that
    // subscription.
    std::vector<AuthStatus> seen;
    auto subscription = container.listen(
        authStatusProvider, [&](const auto&, const AuthStatus& next) { seen.push_back(next); });
    auto& notifier = container.notifier(authStateNotifierProvider);
    testsupport::runFuture(notifier.initializationFuture());
    EXPECT_EQ(container.read(authStatusProvider), AuthStatus::unauthenticated);

    EXPECT_TRUE(testsupport::runCoro(
        notifier.login(QStringLiteral("ada@example.test"), QStringLiteral("pw"))));
    EXPECT_EQ(container.read(authStatusProvider), AuthStatus::authenticated);
    EXPECT_FALSE(seen.empty());
    // Only the last state is pinned; the steps on the way to it may vary.
    EXPECT_EQ(seen.back(), AuthStatus::authenticated);

    // While removals fail, logout cannot clear the stored session. It returns false and the status
    // becomes localStorageBlocked instead of unauthenticated, with a notice giving the reason.
    keychain->setFailing(toolkit::InMemorySecureStorage::Operation::remove, QString(), true);
    EXPECT_FALSE(testsupport::runCoro(notifier.logout()));
    EXPECT_EQ(container.read(authStatusProvider), AuthStatus::localStorageBlocked);
    EXPECT_EQ(container.read(authRecoveryNoticeProvider),
              AuthRecoveryNotice::localSignOutIncomplete);
}

// The library runs without a preference store when the host has none: sign-in then sees a
// store that cannot be opened and blocks the stored session instead of failing to start.
TEST(AuthCells, WithoutAPreferenceStoreTheSignInStateIsStorageBlocked) {
    // The container gets a plain pointer to the registry, which is therefore declared first and
    // destroyed last.
    toolkit::PluginRegistry plugins;
    plugins.setSecureStorage(std::make_unique<toolkit::InMemorySecureStorage>());
    toolkit::state::ProviderContainer container;
    container.overrideWith(pluginRegistryProvider, &plugins);
    container.overrideWith(authApiBaseUrlProvider, QStringLiteral("http://127.0.0.1:9"));

    auto& notifier = container.notifier(authStateNotifierProvider);
    testsupport::runFuture(notifier.initializationFuture());
    EXPECT_EQ(container.read(authStatusProvider), AuthStatus::localStorageBlocked);
}
