/*
 * Gives the launch tests a journal wired to a temporary folder, a clock held in a field and a fake
 * service. The constructor registers one account and overrides the cells of the main container; a
 * test may pass a further container to configure() to act as a second copy on the same folder,
 * clock and storage. Tests work through journal() and check the result in state.json and in the
 * requests the service received.
 */
#pragma once

#include "app/providers/LaunchJournalProviders.h"
#include "tests/app/services/launch/ScriptedJournalFileSystem.h"
#include "tests/fake_service/EndpointSet.h"
#include "tests/fake_service/FakeService.h"
#include "tests/support/CoroTest.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

inline const QString kLaunchEmail = QStringLiteral("ada@example.test");
inline const QString kLaunchPassword = QStringLiteral("correct-horse-battery");

inline LaunchRelease linuxRelease(const char* version, qint64 build) {
    return {QStringLiteral("linux"), QString::fromUtf8(version), build};
}

// The journal cells of one run over a temporary folder, a settable clock and the fake
// service; a second container over the same folder is a later run (or another copy).
class LaunchFixture : public ::testing::Test {
protected:
    LaunchFixture() {
        endpoints.auth.addAccount(
            {QStringLiteral("user-1"), kLaunchEmail, kLaunchPassword, QStringLiteral("Ada")});
        configure(container);
    }

    void configure(toolkit::state::ProviderContainer& cells) {
        cells.overrideWith(secureStorageServiceProvider, storage);
        cells.overrideWith(authApiBaseUrlProvider, service.apiBaseUrl());
        cells.overrideWith(directLaunchJournalFolderProvider, folder.path());
        cells.overrideWith(launchJournalFileSystemProvider,
                           std::shared_ptr<LaunchJournalFileSystem>(files));
        // The clock reads the field at each call, so a test moves time for every configured
        // container just by changing `now`.
        cells.overrideWith(launchJournalClockProvider,
                           std::function<Instant()>([this] { return now; }));
        cells.overrideWith(launchEventUploaderProvider, [this, &cells](toolkit::state::Ref& ref) {
            LaunchEventUploader::Dependencies deps;
            deps.apiBaseUrl = ref.read(authApiBaseUrlProvider);
            // The timeout is copied when the uploader is built; a test that wants another value
            // has to set it before then.
            deps.timeout = uploadTimeout;
            toolkit::state::ProviderContainer* owner = &cells;
            // Requests go through the session of the container being configured, so a second
            // container does not borrow the first one's notifier. The raw pointer requires that
            // container to outlive the uploader.
            deps.authenticatedRequest = [owner](LaunchEventUploader::SendFunction send) {
                return owner->notifier(authStateNotifierProvider)
                    .authenticatedRequest(std::move(send));
            };
            return std::make_shared<LaunchEventUploader>(std::move(deps));
        });
    }

    std::shared_ptr<DirectLaunchJournal> journal() {
        return container.read(directLaunchJournalProvider);
    }

    void signIn() {
        auto auth = container.notifierPtr(authStateNotifierProvider);
        // Start-up of the session state has to finish before the login begins.
        testsupport::runFuture(auth->initializationFuture());
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(testsupport::runCoro(auth->login(kLaunchEmail, kLaunchPassword)));
    }

    // Reads the disk afresh at each call and returns JSON null when there is no file yet.
    nlohmann::json stored() const {
        QFile file(folder.filePath(QStringLiteral("state.json")));
        if (!file.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    }

    // Needs an existing state.json, because value() throws on JSON null. The result is a copy, so
    // changing it does not touch the file.
    nlohmann::json pending() const { return stored().value("pending", nlohmann::json::array()); }

    // Counts the requests that arrived, whatever their answer, so refused and hanging uploads are
    // included.
    int launchUploads() const {
        return service.count("POST", QStringLiteral("/app/launch-events"));
    }

    fakeservice::FakeService service;
    fakeservice::EndpointSet endpoints{service};
    QTemporaryDir folder;
    std::shared_ptr<ScriptedJournalFileSystem> files =
        std::make_shared<ScriptedJournalFileSystem>();
    std::shared_ptr<SecureStorageService> storage =
        std::make_shared<SecureStorageService>(std::make_shared<toolkit::InMemorySecureStorage>(),
                                               std::make_shared<toolkit::InMemoryPreferences>());
    Instant now = *Iso8601::parse(QStringLiteral("2026-12-17T08:00:00Z"));
    std::chrono::milliseconds uploadTimeout = 5s;
    // Declared last so that it is destroyed first, while the service, clock and storage its cells
    // refer to still exist.
    toolkit::state::ProviderContainer container;
};
