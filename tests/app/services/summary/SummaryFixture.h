/*
 * Gives the summary tests a running fake service, real sign-in state and a logged-in user.
 * Requests go from the client in the container to the fake service, which answers through the
 * endpoint set unless a test fixes a reply. The constructor installs the overrides, waits for the
 * sign-in state to initialise and then logs in, so derived members can already read providers that
 * need a user.
 */
#pragma once

#include "app/providers/AISummaryServiceProvider.h"
#include "app/providers/AuthProviders.h"
#include "app/services/AISummaryException.h"
#include "tests/fake_service/EndpointSet.h"
#include "tests/fake_service/FakeService.h"
#include "tests/support/CoroTest.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

inline const QString kSummaryEmail = QStringLiteral("ada@example.test");
inline const QString kSummaryPassword = QStringLiteral("correct-horse-battery");
// 60 characters: long enough to be summarised.
inline const QString kLongText =
    QStringLiteral("The quarterly review covered revenue, hiring and the roadmap.");

// A fake service with every endpoint family, the real sign-in cells over an in-memory keychain
// and a signed-in user. The summary client is bounded by one second here.
class SummaryFixture : public ::testing::Test {
protected:
    SummaryFixture() {
        endpoints.auth.addAccount(
            {QStringLiteral("user-1"), kSummaryEmail, kSummaryPassword, QStringLiteral("Ada")});
        endpoints.auth.addAccount({QStringLiteral("user-2"), QStringLiteral("bo@example.test"),
                                   QStringLiteral("bo-password"), QStringLiteral("Bo")});
        // The overrides come before the first read of the sign-in notifier, which would otherwise
        // be built on the default storage and address.
        container.overrideWith(secureStorageServiceProvider, storage);
        container.overrideWith(authApiBaseUrlProvider, service.apiBaseUrl());
        container.overrideWith(aiSummaryServiceProvider, [this](toolkit::state::Ref&) {
            return std::make_shared<AISummaryService>(dependencies());
        });
        notifier = container.notifierPtr(authStateNotifierProvider);
        // Initialisation is finished before the login starts, so the two cannot change the sign-in
        // state at the same time.
        testsupport::runFuture(notifier->initializationFuture());
        signIn(kSummaryEmail, kSummaryPassword);
    }

    AISummaryServiceDependencies dependencies() {
        AISummaryServiceDependencies deps;
        toolkit::state::ProviderContainer* cells = &container;
        // The notifier is looked up at each call through a pointer to the container, so a client
        // built from these dependencies must not be used after the fixture is gone.
        deps.authNotifier = [cells] { return cells->notifierPtr(authStateNotifierProvider); };
        deps.httpClient = std::make_shared<HttpClient>();
        deps.apiBaseUrl = service.apiBaseUrl();
        deps.requestTimeout = summaryTimeout;
        return deps;
    }

    void signIn(const QString& email, const QString& password) {
        // ASSERT_TRUE needs a function that returns void, and on failure it leaves this function
        // only; the caller carries on.
        ASSERT_TRUE(testsupport::runCoro(notifier->login(email, password)));
    }

    std::chrono::milliseconds summaryTimeout = 1s;
    // The service is declared first among the parts that use it: the endpoint set holds on to it,
    // and reverse destruction takes the container down before it.
    fakeservice::FakeService service;
    fakeservice::EndpointSet endpoints{service};
    std::shared_ptr<SecureStorageService> storage =
        std::make_shared<SecureStorageService>(std::make_shared<toolkit::InMemorySecureStorage>(),
                                               std::make_shared<toolkit::InMemoryPreferences>());
    toolkit::state::ProviderContainer container;
    std::shared_ptr<AuthStateNotifier> notifier;
};
