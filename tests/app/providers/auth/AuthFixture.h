/*
 * Builds the ground the sign-in tests stand on: one fake service and one set of stores that
 * outlive any single AuthStateNotifier. A notifier comes from start(), which returns once
 * initialization has finished; signedIn() adds an email login and stableSignedIn() a refresh on
 * top of that. The accounts, the notifier and its scheduler share one virtual clock, so
 * scheduler->advance() moves token expiry and retry times together. storedSession() reads the
 * keychain directly, past the notifier, and so shows what was really saved.
 */
#pragma once

#include "app/providers/AuthStateNotifier.h"
#include "app/services/SecureStorageService.h"
#include "tests/fake_service/AuthEndpoints.h"
#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/ManualScheduler.h"
#include "tests/support/CoroTest.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

inline const QString kEmailAddress = QStringLiteral("ada@example.test");
inline const QString kPassword = QStringLiteral("correct-horse-battery");

// A fake service, an in-memory keychain and preference store, virtual time, and notifiers made
// on demand (a second notifier over the same stores is a restart).
class AuthFixture : public ::testing::Test {
protected:
    AuthFixture() {
        endpoints.clock = scheduler->clock();
        endpoints.addAccount(
            {QStringLiteral("user-1"), kEmailAddress, kPassword, QStringLiteral("Ada")});
    }

    AuthStateDependencies dependencies(const QString& apiBaseUrl = {}) {
        AuthStateDependencies deps;
        deps.storage = storage;
        deps.httpClient = http;
        // An empty URL means the fake service; a test passes its own to make the service
        // unreachable.
        deps.apiBaseUrl = apiBaseUrl.isEmpty() ? service.apiBaseUrl() : apiBaseUrl;
        deps.clock = scheduler->clock();
        deps.scheduler = scheduler;
        deps.appVersionLoader = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("1.0.0");
        };
        // The tests with hanging replies do not advance the virtual clock, so these bounds pass in
        // real time. Longer values would also need longer waits in those tests.
        deps.requestTimeout = 2s;
        deps.loginTimeout = 2s;
        deps.logoutTimeout = 1s;
        return deps;
    }

    std::unique_ptr<AuthStateNotifier> start(const QString& apiBaseUrl = {}) {
        auto notifier = std::make_unique<AuthStateNotifier>(dependencies(apiBaseUrl));
        testsupport::runFuture(notifier->initializationFuture());
        return notifier;
    }

    std::unique_ptr<AuthStateNotifier> signedIn() {
        auto notifier = start();
        EXPECT_TRUE(testsupport::runCoro(notifier->login(kEmailAddress, kPassword)));
        EXPECT_EQ(notifier->state(), AuthStatus::authenticated);
        return notifier;
    }

    // Signed in and upgraded to a stable session by one refresh.
    std::unique_ptr<AuthStateNotifier> stableSignedIn() {
        auto notifier = signedIn();
        EXPECT_TRUE(testsupport::runCoro(notifier->refreshSession()));
        const auto stored = storedSession();
        EXPECT_TRUE(stored && stored->sessionMode() == SessionCredentials::kStableV2);
        return notifier;
    }

    std::optional<SessionCredentials> storedSession() const {
        return SessionCredentials::fromJsonString(
            keychain->value(SecureStorageService::kSessionV2));
    }

    // Members are built in this order. The endpoints are set up on the service, and the storage
    // service wraps the keychain and preferences, so each must stay below what it uses.
    fakeservice::FakeService service;
    fakeservice::AuthEndpoints endpoints{service};
    std::shared_ptr<fakeservice::ManualScheduler> scheduler =
        std::make_shared<fakeservice::ManualScheduler>();
    std::shared_ptr<toolkit::InMemorySecureStorage> keychain =
        std::make_shared<toolkit::InMemorySecureStorage>();
    std::shared_ptr<toolkit::InMemoryPreferences> preferences =
        std::make_shared<toolkit::InMemoryPreferences>();
    std::shared_ptr<SecureStorageService> storage =
        std::make_shared<SecureStorageService>(keychain, preferences);
    std::shared_ptr<HttpClient> http = std::make_shared<HttpClient>();
};
