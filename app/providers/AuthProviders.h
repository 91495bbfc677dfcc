/*
 * Builds the sign-in notifier together with the storage, HTTP, clock, timer and Google sign-in
 * objects it works with. Most cells are small inputs that the notifier's factory reads into
 * AuthStateDependencies; authStatusProvider then passes the resulting status on to watchers. Two
 * values travel the other way: the notifier pushes its recovery notice and expiry warning through
 * callbacks into cells of their own. Those callbacks and the Google loaders hold a raw container
 * pointer, so the container must outlive them.
 */
#pragma once

#include "app/config/AppConfig.h"
#include "app/providers/AuthStateNotifier.h"
#include "app/providers/EmbeddingProviders.h"
#include "app/services/SecureStorageService.h"
#include "app/services/google_auth/AppFederatedAuthSessionManager.h"
#include "app/services/google_auth/DesktopGoogleAuthService.h"
#include "app/services/google_auth/GoogleAuthNotifier.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/preferences/Preferences.h"
#include "toolkit/plugins/preferences/UnavailablePreferences.h"
#include "toolkit/plugins/secure_storage/SecureStorage.h"
#include "toolkit/plugins/url_launcher/UrlLauncher.h"
#include "toolkit/state/Provider.h"

// The cells of the sign-in state. Everything but the notifier is a seam tests override.

// The one keychain gateway of the run, over the keychain and preference plug-ins the host
// registered (one writer of the preference file per run).
inline const toolkit::state::Provider<std::shared_ptr<SecureStorageService>>
    secureStorageServiceProvider(
        [](toolkit::state::Ref& ref) {
            toolkit::PluginRegistry* plugins = ref.watch(pluginRegistryProvider);
            // The registry outlives the container: the host tears the library down first.
            auto keychain = std::shared_ptr<toolkit::SecureStorage>(&plugins->secureStorage(),
                                                                    [](toolkit::SecureStorage*) {});
            // Only this lookup has a fallback; an exception from the keychain lookup above leaves
            // the factory. The empty deleters keep ownership of the plug-ins with the registry.
            std::shared_ptr<toolkit::Preferences> preferences;
            try {
                preferences = std::shared_ptr<toolkit::Preferences>(&plugins->preferences(),
                                                                    [](toolkit::Preferences*) {});
            } catch (const std::exception&) {
                // No store: it counts as one that cannot be opened, so no session is restored
                // past a restore block the store may hold.
                preferences = std::make_shared<toolkit::UnavailablePreferences>();
            }
            return std::make_shared<SecureStorageService>(std::move(keychain),
                                                          std::move(preferences));
        },
        QStringLiteral("secureStorageServiceProvider"));

// The same gateway seen through the AuthStorage interface. Overriding this cell changes the
// notifier's storage but not the Google service's device id, which is read from
// secureStorageServiceProvider directly.
inline const toolkit::state::Provider<std::shared_ptr<AuthStorage>> authStorageProvider(
    [](toolkit::state::Ref& ref) -> std::shared_ptr<AuthStorage> {
        return ref.watch(secureStorageServiceProvider);
    },
    QStringLiteral("authStorageProvider"));

inline const toolkit::state::Provider<std::shared_ptr<HttpClient>>
    authHttpClientProvider([](toolkit::state::Ref&) { return std::make_shared<HttpClient>(); },
                           QStringLiteral("authHttpClientProvider"));

// Read by both the notifier and the Google service, so one override moves both to the same server.
inline const toolkit::state::Provider<QString> authApiBaseUrlProvider(
    [](toolkit::state::Ref&) { return AppConfig::instance().apiBaseUrl().toString(); },
    QStringLiteral("authApiBaseUrlProvider"));

// Feeds both the notifier's now() and the default scheduler, so expiry times and timers are
// measured on one clock.
inline const toolkit::state::Provider<std::function<Instant()>> authClockProvider(
    [](toolkit::state::Ref&) -> std::function<Instant()> { return &Iso8601::nowUtc; },
    QStringLiteral("authClockProvider"));

inline const toolkit::state::Provider<std::shared_ptr<Scheduler>> authSchedulerProvider(
    [](toolkit::state::Ref& ref) -> std::shared_ptr<Scheduler> {
        return std::make_shared<QtScheduler>(ref.watch(authClockProvider));
    },
    QStringLiteral("authSchedulerProvider"));

// The version without the build number.
inline const toolkit::state::Provider<std::function<QCoro::Task<std::optional<QString>>()>>
    authAppVersionLoaderProvider(
        [](toolkit::state::Ref&) -> std::function<QCoro::Task<std::optional<QString>>()> {
            // The macro must expand to a string literal, because QStringLiteral builds its data at
            // compile time.
            return []() -> QCoro::Task<std::optional<QString>> {
                co_return QStringLiteral(ORVANTA_VERSION);
            };
        },
        QStringLiteral("authAppVersionLoaderProvider"));

// Empty by default, which selects the keychain's device id. Test it before calling: an empty
// std::function throws std::bad_function_call. The Google service has its own loader, so an
// override here does not reach it.
inline const toolkit::state::Provider<std::function<QCoro::Task<QString>()>>
    authDeviceIdLoaderProvider(
        [](toolkit::state::Ref&) { return std::function<QCoro::Task<QString>()>(); },
        QStringLiteral("authDeviceIdLoaderProvider"));

inline const toolkit::state::Provider<bool> authStableSessionsEnabledProvider(
    [](toolkit::state::Ref&) { return AppConfig::stableSessionsEnabled; },
    QStringLiteral("authStableSessionsEnabledProvider"));

// Kept apart from authHttpClientProvider so that Google traffic can be replaced without touching
// the notifier's own requests.
inline const toolkit::state::Provider<std::shared_ptr<HttpClient>> googleAuthHttpClientProvider(
    [](toolkit::state::Ref&) { return std::make_shared<HttpClient>(); },
    QStringLiteral("googleAuthHttpClientProvider"));

// The browser and the device id are looked up when a Google sign-in starts, so the sign-in
// state can be made without the host's plug-ins.
inline const toolkit::state::Provider<std::shared_ptr<DesktopGoogleAuthService>>
    desktopGoogleAuthServiceProvider(
        [](toolkit::state::Ref& ref) {
            toolkit::state::ProviderContainer* container = &ref.container();
            DesktopGoogleAuthService::Dependencies deps;
            deps.httpClient = ref.read(googleAuthHttpClientProvider);
            deps.apiBaseUrl = ref.read(authApiBaseUrlProvider);
            deps.platform = AppConfig::platform;
            deps.appVersionLoader = ref.read(authAppVersionLoaderProvider);
            // The capture lives in the lambda object, not in the coroutine frame, so it is used
            // before the first suspension. The local shared_ptr is in the frame and keeps the
            // storage alive across the await.
            deps.deviceIdLoader = [container]() -> QCoro::Task<QString> {
                auto storage = container->read(secureStorageServiceProvider);
                co_return co_await storage->getOrCreateDeviceId();
            };
            // The URL is taken by value so that the coroutine frame owns it while the launch is
            // awaited; a reference could dangle by then.
            deps.browserOpener = [container](QUrl url) -> QCoro::Task<bool> {
                toolkit::UrlLauncher& opener =
                    container->read(pluginRegistryProvider)->urlLauncher();
                co_return co_await opener.launch(url);
            };
            return std::make_shared<DesktopGoogleAuthService>(std::move(deps));
        },
        QStringLiteral("desktopGoogleAuthServiceProvider"));

// The notifier and the federated session manager share this object, so sign-out acts on the same
// Google state that sign-in used.
inline const toolkit::state::Provider<std::shared_ptr<GoogleAuthNotifier>> googleAuthProvider(
    [](toolkit::state::Ref& ref) {
        return std::make_shared<GoogleAuthNotifier>(ref.read(desktopGoogleAuthServiceProvider));
    },
    QStringLiteral("googleAuthProvider"));

// Ends external sign-ins on sign-out.
inline const toolkit::state::Provider<std::shared_ptr<FederatedAuthSessionManager>>
    federatedAuthSessionManagerProvider(
        [](toolkit::state::Ref& ref) -> std::shared_ptr<FederatedAuthSessionManager> {
            return std::make_shared<AppFederatedAuthSessionManager>(ref.read(googleAuthProvider));
        },
        QStringLiteral("federatedAuthSessionManagerProvider"));

// A mirror of the value the notifier holds. Write it through the notifier: a value set here
// directly does not reach it, and since equal values are not mirrored again, the two could then
// stay different.
inline const toolkit::state::StateProvider<AuthRecoveryNotice>
    authRecoveryNoticeProvider([](toolkit::state::Ref&) { return AuthRecoveryNotice::none; },
                               QStringLiteral("authRecoveryNoticeProvider"));

inline const toolkit::state::StateProvider<SessionExpiryWarning> authSessionExpiryWarningProvider(
    [](toolkit::state::Ref&) { return SessionExpiryWarning::none; },
    QStringLiteral("authSessionExpiryWarningProvider"));

inline const toolkit::state::NotifierProvider<AuthStateNotifier> authStateNotifierProvider(
    [](toolkit::state::Ref& ref) {
        // Dependencies are read rather than watched, so that a change in one of them does not
        // replace the notifier and lose the session it holds in memory.
        AuthStateDependencies deps;
        deps.storage = ref.read(authStorageProvider);
        deps.httpClient = ref.read(authHttpClientProvider);
        deps.apiBaseUrl = ref.read(authApiBaseUrlProvider);
        deps.federatedSessionManager = ref.read(federatedAuthSessionManagerProvider);
        deps.googleAuth = ref.read(googleAuthProvider);
        deps.clock = ref.read(authClockProvider);
        deps.appVersionLoader = ref.read(authAppVersionLoaderProvider);
        deps.deviceIdLoader = ref.read(authDeviceIdLoaderProvider);
        deps.stableSessionsEnabled = ref.read(authStableSessionsEnabledProvider);
        deps.scheduler = ref.read(authSchedulerProvider);
        toolkit::state::ProviderContainer* container = &ref.container();
        deps.onRecoveryNotice = [container](AuthRecoveryNotice notice) {
            container->set(authRecoveryNoticeProvider, notice);
        };
        deps.onExpiryWarning = [container](SessionExpiryWarning warning) {
            container->set(authSessionExpiryWarningProvider, warning);
        };
        // Every dependency has to be set by now, because the constructor takes the struct over and
        // starts the session restore at once.
        return std::make_shared<AuthStateNotifier>(std::move(deps));
    },
    QStringLiteral("authStateNotifierProvider"));

// Exposes the bare status, so code that needs no sign-in methods can depend on this cell alone.
inline const toolkit::state::Provider<AuthStatus> authStatusProvider(
    [](toolkit::state::Ref& ref) { return ref.watch(authStateNotifierProvider); },
    QStringLiteral("authStatusProvider"));
