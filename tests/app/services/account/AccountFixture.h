/*
 * Sets up the world the account tests run in: a fake service with two accounts, in-memory storage,
 * a fake link opener and a user who is already signed in when a test body starts. The constructor
 * overrides providers in the container, waits for the auth notifier to initialize, logs in as the
 * first account and then reads the account service. That service is built from dependencies(),
 * which points it at the fake service and lets it look up the notifier and locale when it needs
 * them. failureCode() turns the outcome of a coroutine into text, so tests can compare failures in
 * tables.
 */
#pragma once

#include "app/providers/AccountServiceProvider.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/UrlLauncherServiceProvider.h"
#include "app/services/AccountApiException.h"
#include "tests/fake_service/EndpointSet.h"
#include "tests/fake_service/FakeService.h"
#include "tests/support/CoroTest.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"
#include "toolkit/plugins/url_launcher/FakeUrlLauncher.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

inline const QString kAccountEmail = QStringLiteral("ada@example.test");
inline const QString kAccountPassword = QStringLiteral("correct-horse-battery");

// A fake service with every endpoint family, the real cells over an in-memory keychain, and a
// signed-in user. The account client bounds its calls by one second here.
class AccountFixture : public ::testing::Test {
protected:
    AccountFixture() {
        endpoints.auth.addAccount(
            {QStringLiteral("user-1"), kAccountEmail, kAccountPassword, QStringLiteral("Ada")});
        endpoints.auth.addAccount({QStringLiteral("user-2"), QStringLiteral("bo@example.test"),
                                   QStringLiteral("bo-password"), QStringLiteral("Bo")});
        // The overrides are in place before the first cell is read below, so whatever gets built
        // on that read already sees the fake address and the in-memory storage.
        container.overrideWith(secureStorageServiceProvider, storage);
        container.overrideWith(authApiBaseUrlProvider, service.apiBaseUrl());
        container.overrideWith(
            urlLauncherServiceProvider,
            std::make_shared<UrlLauncherService>(
                opener,
                ExternalNavigationPolicy(DistributionChannel::direct,
                                         ServiceOrigin::parse(QStringLiteral("https://orvanta.app"),
                                                              QStringLiteral("test")))));
        container.overrideWith(accountServiceProvider, [this](toolkit::state::Ref&) {
            return std::make_shared<AccountService>(dependencies());
        });
        notifier = container.notifierPtr(authStateNotifierProvider);
        // Initialization runs to its end before the login starts, so the two don't overlap on the
        // same notifier.
        testsupport::runFuture(notifier->initializationFuture());
        signIn(kAccountEmail, kAccountPassword);
        account = container.read(accountServiceProvider);
    }

    AccountServiceDependencies dependencies() {
        AccountServiceDependencies deps;
        toolkit::state::ProviderContainer* cells = &container;
        // Looks the notifier up on each call through a pointer to the fixture's container, so the
        // closure must not be used after the fixture is gone.
        deps.authNotifier = [cells] { return cells->notifierPtr(authStateNotifierProvider); };
        deps.httpClient = std::make_shared<HttpClient>();
        deps.apiBaseUrl = service.apiBaseUrl();
        deps.storage = storage;
        // Read at call time, so a test can assign `locale` after construction and the next request
        // follows it.
        deps.locale = [this] { return locale; };
        deps.requestTimeout = 1s;
        return deps;
    }

    // A separate void function because ASSERT_TRUE returns from its caller, which a constructor
    // does not allow. A failed login marks the test as failed, but the constructor still carries
    // on to read the account service.
    void signIn(const QString& email, const QString& password) {
        ASSERT_TRUE(testsupport::runCoro(notifier->login(email, password)));
    }

    fakeservice::FakeService service;
    // Declaration order matters from here on: the endpoints are built on `service`, and `storage`
    // on `keychain`. Destruction runs in reverse, so the account service and notifier references
    // go before the container, and the container before the service.
    fakeservice::EndpointSet endpoints{service};
    std::shared_ptr<toolkit::InMemorySecureStorage> keychain =
        std::make_shared<toolkit::InMemorySecureStorage>();
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(
        keychain, std::make_shared<toolkit::InMemoryPreferences>());
    std::shared_ptr<toolkit::FakeUrlLauncher> opener = std::make_shared<toolkit::FakeUrlLauncher>();
    QLocale locale{QLocale::English, QLocale::UnitedStates};
    toolkit::state::ProviderContainer container;
    std::shared_ptr<AuthStateNotifier> notifier;
    std::shared_ptr<AccountService> account;
};

// The code of the AccountApiException `task` fails with, or a note of what happened instead.
template <typename T> QString failureCode(QCoro::Task<T> task) {
    // The std::exception handler stands last because it would also take the more specific errors.
    // The prefixes keep the kinds apart: a service code comes back bare, as in "POLICY_GONE", a
    // parse failure as "FormatError: ...", and the rest as "other: ...".
    try {
        testsupport::runCoro(std::move(task));
        return QStringLiteral("<no failure>");
    } catch (const AccountApiException& error) {
        return error.error;
    } catch (const toolkit::FormatError& error) {
        return QStringLiteral("FormatError: ") + QString::fromUtf8(error.what());
    } catch (const std::exception& error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
}
