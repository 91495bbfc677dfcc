/*
 * Runs a whole Google sign-in against a fake service on this machine, with a real browser between
 * the two ends. The notifier starts the login, the desktop service hands the authorization address
 * to the opener, and the browser's redirect brings the result back. Preferences and keychain are
 * held in memory, and one HTTP client and one storage service are shared by the sign-in service
 * and the notifier.
 */
#include "app/providers/AuthStateNotifier.h"
#include "app/services/SecureStorageService.h"
#include "app/services/google_auth/DesktopGoogleAuthService.h"
#include "app/services/google_auth/GoogleAuthNotifier.h"
#include "tests/fake_service/AuthEndpoints.h"
#include "tests/fake_service/GoogleEndpoints.h"
#include "tests/support/CoroTest.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"
#include "toolkit/plugins/url_launcher/XdgUrlLauncher.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// The user signs in with Google in a real browser: the desktop opener (the test's `xdg-open`,
// which starts headless Chromium) opens the service's authorization page, the page redirects
// the browser to the program's loopback address, and the program ends signed in.
TEST(GoogleSignInSystem, TheBrowserFollowsTheAuthorizationPageBackAndTheUserIsSignedIn) {
    fakeservice::FakeService service;
    fakeservice::AuthEndpoints endpoints(service);
    fakeservice::GoogleEndpoints google(service, endpoints);
    // Kept in a variable of its own so the test can later look at the raw entry behind the storage
    // service.
    auto keychain = std::make_shared<toolkit::InMemorySecureStorage>();
    auto storage = std::make_shared<SecureStorageService>(
        keychain, std::make_shared<toolkit::InMemoryPreferences>());
    auto http = std::make_shared<HttpClient>();
    auto opener = std::make_shared<toolkit::XdgUrlLauncher>();

    DesktopGoogleAuthService::Dependencies deps;
    deps.httpClient = http;
    deps.apiBaseUrl = service.apiBaseUrl();
    deps.platform = QStringLiteral("linux");
    deps.deviceIdLoader = [storage] { return storage->getOrCreateDeviceId(); };
    deps.browserOpener = [opener](QUrl url) { return opener->launch(url); };
    // Shorter than the 90 s the test waits for the login, so a redirect that never comes can time
    // out in the service first.
    deps.callbackTimeout = 60s;
    auto googleAuth = std::make_shared<GoogleAuthNotifier>(
        std::make_shared<DesktopGoogleAuthService>(std::move(deps)));

    AuthStateDependencies authDeps;
    authDeps.storage = storage;
    authDeps.httpClient = http;
    authDeps.apiBaseUrl = service.apiBaseUrl();
    authDeps.googleAuth = googleAuth;
    AuthStateNotifier notifier(authDeps);
    // Start-up has to finish before the login; with an empty keychain it settles on
    // unauthenticated.
    testsupport::runFuture(notifier.initializationFuture());
    ASSERT_EQ(notifier.state(), AuthStatus::unauthenticated);

    ASSERT_TRUE(testsupport::runCoro(notifier.loginWithGoogle(), 90s));
    EXPECT_EQ(notifier.state(), AuthStatus::authenticated);
    EXPECT_EQ(notifier.userId(), QStringLiteral("google-user-1"));
    EXPECT_EQ(notifier.loginType(), QStringLiteral("google"));
    EXPECT_EQ(service.count("GET", fakeservice::GoogleEndpoints::kAuthorizePath), 1)
        << "the browser opened the authorization page";
    // Read straight from the keychain, not from the notifier's state, to show that the session was
    // really stored.
    const auto stored =
        SessionCredentials::fromJsonString(keychain->value(SecureStorageService::kSessionV2));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->loginType(), QStringLiteral("google"));
    EXPECT_EQ(stored->userEmail(), QStringLiteral("grace@example.test"));
}
