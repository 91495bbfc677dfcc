/*
 * Checks which page the sign-in gate shows as the sign-in state changes, above all at the moment a
 * refresh begins. Each test drives the real state notifier against a fake HTTP service, and the
 * fixture's own container runs on a clock that the test moves by hand. showGate builds the gate
 * and starts recording page names, so it comes before anything that reads a page or the recorded
 * list. The keychain is shared between containers, which lets one test store a session through a
 * first container and restore it through the fixture's own.
 */
#include "app/screens/AuthGate.h"
#include "app/providers/AuthProviders.h"
#include "tests/fake_service/AuthEndpoints.h"
#include "tests/fake_service/ManualScheduler.h"
#include "tests/support/CoroTest.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using fakeservice::Reply;
using testsupport::waitUntil;

namespace {

const QString kGateRefresh = QStringLiteral("/auth/refresh");

// The gate over the real sign-in state, a fake service and an in-memory keychain.
class AuthGateTest : public ::testing::Test {
protected:
    AuthGateTest() {
        endpoints.addAccount({QStringLiteral("user-1"), QStringLiteral("ada@example.test"),
                              QStringLiteral("pw"), QStringLiteral("Ada")});
        endpoints.stableSessionsSupported = false;
        // The overrides go in before showGate builds the gate, because the gate and the notifier
        // both work from this container.
        container.overrideWith(secureStorageServiceProvider,
                               std::make_shared<SecureStorageService>(
                                   keychain, std::make_shared<toolkit::InMemoryPreferences>()));
        container.overrideWith(authApiBaseUrlProvider, service.apiBaseUrl());
        container.overrideWith(authClockProvider, scheduler->clock());
        container.overrideWith(authSchedulerProvider, std::shared_ptr<Scheduler>(scheduler));
    }

    QString pageName() const { return gate->currentPage()->objectName(); }
    AuthStateNotifier& notifier() { return container.notifier(authStateNotifierProvider); }

    // Pages seen while the sign-in state is refreshing.
    QStringList pagesWhileRefreshing() const { return m_refreshingPages; }
    void showGate() {
        gate = std::make_unique<AuthGate>(container);
        // The gate is the context object, so the recording ends when the gate is destroyed. Qt
        // calls slots in the order they were connected: a page switch wired up in the gate's
        // constructor has already happened when this lambda reads the page.
        QObject::connect(&notifier(), &AuthStateNotifier::stateChanged, gate.get(),
                         [this](AuthStatus, AuthStatus next) {
                             if (next == AuthStatus::refreshing) {
                                 m_refreshingPages << pageName();
                             }
                         });
    }

    std::shared_ptr<fakeservice::ManualScheduler> scheduler =
        std::make_shared<fakeservice::ManualScheduler>();
    fakeservice::FakeService service;
    // Built from service, so it has to be declared after it: members are constructed in this order
    // and destroyed in reverse.
    fakeservice::AuthEndpoints endpoints{service};
    std::shared_ptr<toolkit::InMemorySecureStorage> keychain =
        std::make_shared<toolkit::InMemorySecureStorage>();
    toolkit::state::ProviderContainer container;
    std::unique_ptr<AuthGate> gate;
    QStringList m_refreshingPages;
};

} // namespace

TEST_F(AuthGateTest, ARefreshKeepsThePageOfTheStatusItStartedFrom) {
    showGate();
    testsupport::runFuture(notifier().initializationFuture());
    EXPECT_EQ(pageName(), QStringLiteral("auth-gate-sign-in"));

    ASSERT_TRUE(testsupport::runCoro(
        notifier().login(QStringLiteral("ada@example.test"), QStringLiteral("pw"))));
    QWidget* home = gate->currentPage();
    EXPECT_EQ(home->objectName(), QStringLiteral("auth-gate-home"));

    // Signed in: the workspace stays through the refresh.
    ASSERT_TRUE(testsupport::runCoro(notifier().refreshSession()));
    // The list covers everything since showGate, so a single entry also means that neither
    // start-up nor the login passed through refreshing.
    EXPECT_EQ(pagesWhileRefreshing(), QStringList{QStringLiteral("auth-gate-home")});
    // Compares the widgets, not their names: a home page rebuilt under the same name would fail
    // here.
    EXPECT_EQ(gate->currentPage(), home);

    // Not confirmed: a failed refresh, then a retry; the workspace is never shown meanwhile.
    service.enqueueReply("POST", kGateRefresh, Reply::error(503, QStringLiteral("BUSY")));
    EXPECT_FALSE(testsupport::runCoro(notifier().refreshSession()));
    EXPECT_EQ(pageName(), QStringLiteral("auth-gate-pending-confirmation"));
    // Emptied so that only the retry can end the wait below, and entry 0 is the page shown during
    // the retry.
    m_refreshingPages.clear();
    // Queued before time moves, since the retry may send its request as soon as the scheduler
    // advances.
    service.enqueueReply("POST", kGateRefresh, Reply::error(503, QStringLiteral("BUSY")));
    scheduler->advance(5s); // the automatic retry refreshes
    ASSERT_TRUE(waitUntil([&] { return !m_refreshingPages.isEmpty(); }));
    EXPECT_EQ(m_refreshingPages.value(0), QStringLiteral("auth-gate-pending-confirmation"));
}

TEST_F(AuthGateTest, ARefreshDuringTheRestoreShowsProgressNotTheWorkspace) {
    // A stored session whose access token is about to expire: the restore starts with a refresh.
    {
        endpoints.accessLifetimeSeconds = 10;
        toolkit::state::ProviderContainer first;
        // Only the keychain is common to both containers; each gets new preferences, so the
        // session can reach the second one through the keychain alone.
        first.overrideWith(secureStorageServiceProvider,
                           std::make_shared<SecureStorageService>(
                               keychain, std::make_shared<toolkit::InMemoryPreferences>()));
        first.overrideWith(authApiBaseUrlProvider, service.apiBaseUrl());
        auto& signIn = first.notifier(authStateNotifierProvider);
        testsupport::runFuture(signIn.initializationFuture());
        ASSERT_TRUE(testsupport::runCoro(
            signIn.login(QStringLiteral("ada@example.test"), QStringLiteral("pw"))));
        // Raised again once the short-lived token is stored. The token that the restore's refresh
        // receives then lasts an hour and gives no reason for a second refresh, which would break
        // the count of 1 below.
        endpoints.accessLifetimeSeconds = 3600;
    }
    showGate();
    testsupport::runFuture(notifier().initializationFuture());
    EXPECT_EQ(pagesWhileRefreshing(), QStringList{QStringLiteral("auth-gate-progress")});
    EXPECT_EQ(pageName(), QStringLiteral("auth-gate-home"));
    EXPECT_EQ(service.count("POST", kGateRefresh), 1);
}
