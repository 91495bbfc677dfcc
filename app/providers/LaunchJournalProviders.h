/*
 * Builds the run's launch journal from separate cells and tells which release is running and
 * whether consent is in force. The folder decides first: with an empty path there is no journal,
 * and the consent cell then answers false. Otherwise the journal gets file storage in that folder,
 * a clock, and an uploader that sends its requests through the sign-in notifier. A standard
 * exception while the folder or the release is looked up becomes an empty value.
 */
#pragma once

#include "app/config/AppConfig.h"
#include "app/models/LaunchRelease.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/EmbeddingProviders.h"
#include "app/services/launch/DirectLaunchJournal.h"
#include "app/services/launch/LaunchEventUploader.h"
#include "app/services/launch/PosixLaunchJournalFileSystem.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/package_info/PackageInfo.h"
#include "toolkit/plugins/path_provider/PathProvider.h"
#include "toolkit/state/Provider.h"

// The launch journal's cells. The folder, the file system and the uploader are seams tests
// override.

// Empty when the application support folder cannot be found.
inline const toolkit::state::Provider<QString> directLaunchJournalFolderProvider(
    [](toolkit::state::Ref& ref) -> QString {
        // Covers the registry lookup as well as the folder query, so either failure turns the
        // journal off instead of reaching its reader.
        try {
            return ref.watch(pluginRegistryProvider)->pathProvider().applicationSupportDirectory() +
                   QStringLiteral("/direct-launch-diagnostics/v1/") + AppConfig::platform;
        } catch (const std::exception&) {
            return {};
        }
    },
    QStringLiteral("directLaunchJournalFolderProvider"));

inline const toolkit::state::Provider<std::shared_ptr<LaunchJournalFileSystem>>
    launchJournalFileSystemProvider(
        [](toolkit::state::Ref&) -> std::shared_ptr<LaunchJournalFileSystem> {
            return std::make_shared<PosixLaunchJournalFileSystem>();
        },
        QStringLiteral("launchJournalFileSystemProvider"));

inline const toolkit::state::Provider<std::function<Instant()>> launchJournalClockProvider(
    [](toolkit::state::Ref&) -> std::function<Instant()> { return &Iso8601::nowUtc; },
    QStringLiteral("launchJournalClockProvider"));

inline const toolkit::state::Provider<std::shared_ptr<LaunchEventUploader>>
    launchEventUploaderProvider(
        [](toolkit::state::Ref& ref) {
            toolkit::state::ProviderContainer* container = &ref.container();
            LaunchEventUploader::Dependencies deps;
            deps.apiBaseUrl = ref.read(authApiBaseUrlProvider);
            deps.authenticatedRequest = [container](LaunchEventUploader::SendFunction send) {
                // The notifier is looked up for each request, so building the uploader does not
                // need it yet. The container is held by plain pointer and must outlive the
                // requests.
                return container->notifier(authStateNotifierProvider)
                    .authenticatedRequest(std::move(send));
            };
            auto uploader = std::make_shared<LaunchEventUploader>(std::move(deps));
            // The callback shares ownership, so the uploader still exists when its uploads are
            // cancelled.
            ref.onDispose([uploader] { uploader->cancelUploads(); });
            return uploader;
        },
        QStringLiteral("launchEventUploaderProvider"));

// The one journal of the run; none when there is no folder for it.
inline const toolkit::state::Provider<std::shared_ptr<DirectLaunchJournal>>
    directLaunchJournalProvider(
        [](toolkit::state::Ref& ref) -> std::shared_ptr<DirectLaunchJournal> {
            const QString folder = ref.read(directLaunchJournalFolderProvider);
            // Returns before the uploader is read, so a run without a folder does not ask for one.
            if (folder.isEmpty()) {
                return nullptr;
            }
            std::shared_ptr<LaunchEventUploader> uploader = ref.read(launchEventUploaderProvider);
            DirectLaunchJournal::Dependencies deps;
            deps.storage = std::make_shared<FileLaunchJournalStorage>(
                folder, ref.read(launchJournalFileSystemProvider));
            // This callback and cancelUploads hold the same uploader, so the journal's cancel
            // reaches the uploads it started here.
            deps.uploader = [uploader](nlohmann::ordered_json entry,
                                       DirectLaunchJournal::Allowed allowed) {
                return uploader->upload(std::move(entry), std::move(allowed));
            };
            deps.cancelUploads = [uploader] { uploader->cancelUploads(); };
            deps.clock = ref.read(launchJournalClockProvider);
            return std::make_shared<DirectLaunchJournal>(std::move(deps));
        },
        QStringLiteral("directLaunchJournalProvider"));

// The running release; none unless the version is already in three-part form and the build is
// a number of at least 1.
inline const toolkit::state::Provider<std::optional<LaunchRelease>> directLaunchReleaseProvider(
    [](toolkit::state::Ref& ref) -> std::optional<LaunchRelease> {
        try {
            const toolkit::PackageInfo& info = ref.watch(pluginRegistryProvider)->packageInfo();
            bool ok = false;
            // The whole text must be a decimal number: "12" gives 12, while "", "12a" and "0x1F"
            // leave ok false. A "0" passes this step and is left to parse.
            const qint64 build = info.buildNumber().toLongLong(&ok, 10);
            if (!ok) {
                return std::nullopt;
            }
            return LaunchRelease::parse({{"platform", AppConfig::platform.toStdString()},
                                         {"version", info.version().toStdString()},
                                         {"build", build}});
        } catch (const std::exception&) {
            return std::nullopt;
        }
    },
    QStringLiteral("directLaunchReleaseProvider"));

// Whether consent is in force; invalidated after every consent change.
inline const toolkit::state::Provider<bool> directDiagnosticsEnabledProvider(
    [](toolkit::state::Ref& ref) {
        // The journal is asked once, when the cell is computed. A consent change inside it does
        // not reach the cell by itself, so the old answer stays until the cell is invalidated.
        const auto journal = ref.read(directLaunchJournalProvider);
        return journal && journal->isEnabled();
    },
    QStringLiteral("directDiagnosticsEnabledProvider"));
