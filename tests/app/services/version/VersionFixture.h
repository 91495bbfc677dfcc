/*
 * Builds a provider container for version tests in which stores, clock, browser, service address
 * and journal folder are replaced by objects the fixture owns. The constructor registers one
 * account and passes its own container through configure; a test can pass a second container to
 * get new cells over the same stored data. Clock and loader overrides read fixture fields at each
 * call, so assigning a field moves time or changes the running version.
 */
#pragma once

#include "app/providers/RequiresForceUpdateProvider.h"
#include "app/providers/VersionProviders.h"
#include "tests/fake_service/EndpointSet.h"
#include "tests/fake_service/FakeService.h"
#include "tests/support/CoroTest.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"
#include "toolkit/plugins/url_launcher/FakeUrlLauncher.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

inline const QString kVersionEmail = QStringLiteral("ada@example.test");
inline const QString kVersionPassword = QStringLiteral("correct-horse-battery");

// The real version cells against the fake service: an in-memory preference store, a
// settable local clock, a fake browser and the launch journal in a temporary folder.
class VersionFixture : public ::testing::Test {
protected:
    VersionFixture() {
        endpoints.auth.addAccount(
            {QStringLiteral("user-1"), kVersionEmail, kVersionPassword, QStringLiteral("Ada")});
        configure(container);
    }

    // The cells of one run; a second container over the same stores is a restart.
    void configure(toolkit::state::ProviderContainer& cells) {
        cells.overrideWith(secureStorageServiceProvider, storage);
        cells.overrideWith(authApiBaseUrlProvider, service.apiBaseUrl());
        cells.overrideWith(directLaunchJournalFolderProvider, journalFolder.path());
        cells.overrideWith(versionPreferencesProvider,
                           std::shared_ptr<toolkit::Preferences>(preferences));
        // The lambda holds this and reads now when it is called, so a container configured here
        // must not ask for the time once the fixture is gone.
        cells.overrideWith(versionClockProvider,
                           std::function<QDateTime()>([this] { return now; }));
        cells.overrideWith(urlLauncherServiceProvider,
                           std::make_shared<UrlLauncherService>(
                               browser, ExternalNavigationPolicy::forThisBuild()));
        cells.overrideWith(versionCheckServiceProvider, [this](toolkit::state::Ref&) {
            VersionCheckService::Dependencies deps;
            deps.apiBaseUrl = service.apiBaseUrl();
            deps.platform = QStringLiteral("linux");
            deps.versionLoader = [this] { return runningVersion; };
            deps.buildNumberLoader = [this] { return runningBuild; };
            // Copied when the service cell is built, unlike the two loaders above, so a test that
            // needs another timeout must set the field before that.
            deps.checkTimeout = checkTimeout;
            return std::make_shared<VersionCheckService>(std::move(deps));
        });
    }

    AppVersionNotifier& versions() { return container.notifier(appVersionProvider); }

    int versionChecks() const {
        return service.count("POST", QStringLiteral("/app/version-check"));
    }
    int updateEventRequests() const {
        return service.count("POST", QStringLiteral("/app/update-events"));
    }

    // Waits for the initial auth state before logging in. A failed ASSERT only returns from this
    // helper, so the calling test carries on.
    void signIn() {
        auto auth = container.notifierPtr(authStateNotifierProvider);
        testsupport::runFuture(auth->initializationFuture());
        ASSERT_TRUE(testsupport::runCoro(auth->login(kVersionEmail, kVersionPassword)));
    }

    void grantDiagnostics() { container.read(directLaunchJournalProvider)->setConsent(true); }

    fakeservice::FakeService service;
    fakeservice::EndpointSet endpoints{service};
    QTemporaryDir journalFolder;
    std::shared_ptr<toolkit::InMemoryPreferences> preferences =
        std::make_shared<toolkit::InMemoryPreferences>();
    // The preferences inside are a separate instance from the field above, so secure storage does
    // not write into the store the version cells use.
    std::shared_ptr<SecureStorageService> storage =
        std::make_shared<SecureStorageService>(std::make_shared<toolkit::InMemorySecureStorage>(),
                                               std::make_shared<toolkit::InMemoryPreferences>());
    std::shared_ptr<toolkit::FakeUrlLauncher> browser =
        std::make_shared<toolkit::FakeUrlLauncher>();
    QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(9, 0));
    std::optional<QString> runningVersion = QStringLiteral("2.3.0");
    std::optional<QString> runningBuild = QStringLiteral("41");
    std::chrono::milliseconds checkTimeout = 5s;
    // Declared last, so it is destroyed first, while the stores and fields its overrides point to
    // still exist.
    toolkit::state::ProviderContainer container;
};
