#pragma once

#include "app/providers/AuthProviders.h"
#include "app/providers/LocaleNotifier.h"
#include "app/services/AccountService.h"
#include "toolkit/state/Provider.h"

#include <memory>

// The account calls' shared HTTP client; every call carries its own 15 s bound.
inline const toolkit::state::Provider<std::shared_ptr<HttpClient>> accountHttpClientProvider(
    [](toolkit::state::Ref&) {
        return std::make_shared<HttpClient>(nullptr, std::chrono::seconds(15));
    },
    QStringLiteral("accountHttpClientProvider"));

// The one account client of the run (it keeps the deletion-disabled latch for the whole run).
inline const toolkit::state::Provider<std::shared_ptr<AccountService>> accountServiceProvider(
    [](toolkit::state::Ref& ref) {
        toolkit::state::ProviderContainer* container = &ref.container();
        AccountServiceDependencies deps;
        deps.authNotifier = [container] {
            return container->notifierPtr(authStateNotifierProvider);
        };
        deps.httpClient = ref.read(accountHttpClientProvider);
        deps.apiBaseUrl = ref.read(authApiBaseUrlProvider);
        deps.storage = ref.read(secureStorageServiceProvider);
        deps.locale = [container] { return container->read(localeProvider).toQLocale(); };
        return std::make_shared<AccountService>(std::move(deps));
    },
    QStringLiteral("accountServiceProvider"));
