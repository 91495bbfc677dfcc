/*
 * Wires the app-version feature together from small providers that tests or callers can read one
 * by one. `appVersionProvider` builds the notifier from the check service, the consent-bound event
 * sender, the preferences and the clock, and `hasAvailableUpdateProvider` reduces its state to a
 * yes or no. Many closures here run long after their provider was built, so they hold the
 * container or the plug-in registry as a raw pointer, and both must outlive them.
 */
#pragma once

#include "app/config/AppConfig.h"
#include "app/providers/AppVersionNotifier.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/LaunchJournalProviders.h"
#include "app/providers/UrlLauncherServiceProvider.h"
#include "app/services/version/VersionCheckService.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/package_info/PackageInfo.h"
#include "toolkit/plugins/preferences/Preferences.h"
#include "toolkit/plugins/preferences/UnavailablePreferences.h"
#include "toolkit/state/Provider.h"

// `inline` gives one provider object shared by all translation units that include this header; a
// plain namespace-scope const would give each its own copy.
inline const toolkit::state::Provider<std::shared_ptr<VersionCheckService>>
    versionCheckServiceProvider(
        [](toolkit::state::Ref& ref) {
            toolkit::PluginRegistry* plugins = ref.watch(pluginRegistryProvider);
            VersionCheckService::Dependencies deps;
            deps.apiBaseUrl = ref.read(authApiBaseUrlProvider);
            deps.platform = AppConfig::platform;
            // Package info is read when the service calls the loader, not while the provider is
            // built. An exception derived from std::exception becomes an empty optional, so a
            // missing version reaches the service as a value rather than as a throw.
            deps.versionLoader = [plugins]() -> std::optional<QString> {
                try {
                    return plugins->packageInfo().version();
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            };
            deps.buildNumberLoader = [plugins]() -> std::optional<QString> {
                try {
                    return plugins->packageInfo().buildNumber();
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            };
            return std::make_shared<VersionCheckService>(std::move(deps));
        },
        QStringLiteral("versionCheckServiceProvider"));

// The preference store of the run, borrowed from the host's plug-in.
inline const toolkit::state::Provider<std::shared_ptr<toolkit::Preferences>>
    versionPreferencesProvider(
        [](toolkit::state::Ref& ref) -> std::shared_ptr<toolkit::Preferences> {
            try {
                // The deleter does nothing because the plug-in owns the store; a default deleter
                // would destroy an object this pointer merely borrows. The registry must therefore
                // outlive every copy.
                return std::shared_ptr<toolkit::Preferences>(
                    &ref.watch(pluginRegistryProvider)->preferences(),
                    [](toolkit::Preferences*) {});
            } catch (const std::exception&) {
                // Callers get a non-null store even when the host's plug-in throws, so they need
                // no separate null case.
                return std::make_shared<toolkit::UnavailablePreferences>();
            }
        },
        QStringLiteral("versionPreferencesProvider"));

// Sends an update event only under the launch-diagnostics consent and a signed-in session;
// otherwise answers a locally made 403 without any traffic. Consent is checked again before
// every transmission, the repeat after a token refresh included.
inline const toolkit::state::Provider<VersionCheckService::UpdateEventSender>
    updateEventSenderProvider(
        [](toolkit::state::Ref& ref) -> VersionCheckService::UpdateEventSender {
            toolkit::state::ProviderContainer* container = &ref.container();
            // `request` is taken by value: the coroutine keeps its own copy across suspensions,
            // where a reference could outlive the caller's object.
            return [container](
                       VersionCheckService::RequestFunction request) -> QCoro::Task<HttpResponse> {
                const HttpResponse refused{403, {}, {}};
                // No journal, no guard and a guard that answers false all lead to the same
                // refusal, before the auth notifier is even looked up.
                const auto journal = container->read(directLaunchJournalProvider);
                const auto guard = journal ? journal->permissionGuard() : std::nullopt;
                if (!guard || !(*guard)()) {
                    co_return refused;
                }
                auto auth = container->notifierPtr(authStateNotifierProvider);
                AuthStateNotifier::SendFunction guarded =
                    [guard, request, refused](QString token) -> QCoro::Task<HttpResponse> {
                    // Suppose consent is given at the first check and withdrawn while the token is
                    // being refreshed: this second check then answers 403 and `request` is not
                    // called for the repeat.
                    if (!(*guard)()) {
                        co_return refused;
                    }
                    auto call = request(std::move(token));
                    co_return co_await std::move(call);
                };
                // Named first: a temporary inside a co_await that throws is destroyed twice
                // by this compiler.
                auto call = auth->authenticatedRequest(std::move(guarded));
                co_return co_await std::move(call);
            };
        },
        QStringLiteral("updateEventSenderProvider"));

inline const toolkit::state::Provider<std::function<QDateTime()>> versionClockProvider(
    [](toolkit::state::Ref&) -> std::function<QDateTime()> {
        // The provider yields a function rather than a time, so each call reads the clock anew and
        // an override can supply a fixed moment.
        return [] { return QDateTime::currentDateTime(); };
    },
    QStringLiteral("versionClockProvider"));

inline const toolkit::state::NotifierProvider<AppVersionNotifier> appVersionProvider(
    [](toolkit::state::Ref& ref) {
        toolkit::state::ProviderContainer* container = &ref.container();
        AppVersionNotifier::Dependencies deps;
        deps.service = ref.read(versionCheckServiceProvider);
        deps.sendUpdateEvent = ref.read(updateEventSenderProvider);
        deps.preferences = ref.read(versionPreferencesProvider);
        deps.clock = ref.read(versionClockProvider);
        // The launcher is looked up when a URL is opened, not when the notifier is built.
        deps.openUrl = [container](QString url) -> QCoro::Task<bool> {
            auto launcher = container->read(urlLauncherServiceProvider);
            auto opening = launcher->launch(std::move(url));
            co_await std::move(opening);
            co_return true;
        };
        return std::make_shared<AppVersionNotifier>(std::move(deps));
    },
    QStringLiteral("appVersionProvider"));

inline const toolkit::state::Provider<bool> hasAvailableUpdateProvider(
    [](toolkit::state::Ref& ref) {
        const VersionCheckState state = ref.watch(appVersionProvider);
        // Until a check has produced a response the answer is false; the first test also keeps the
        // empty response from being dereferenced.
        return state.response && state.response->needsUpdate;
    },
    QStringLiteral("hasAvailableUpdateProvider"));
