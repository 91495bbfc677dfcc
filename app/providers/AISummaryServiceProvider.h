/*
 * Builds the shared AI summary client from an HTTP client of its own, the API base address and a
 * lookup for the auth notifier.
 */
#pragma once

#include "app/providers/AuthProviders.h"
#include "app/services/AISummaryService.h"
#include "toolkit/state/Provider.h"

#include <memory>

// The one summary client of the run; every call carries its own 120 s bound.
inline const toolkit::state::Provider<std::shared_ptr<AISummaryService>> aiSummaryServiceProvider(
    [](toolkit::state::Ref& ref) {
        toolkit::state::ProviderContainer* container = &ref.container();
        AISummaryServiceDependencies deps;
        // Looks the notifier up at each call instead of holding one. It captures the container
        // because ref is only a reference parameter of this builder.
        deps.authNotifier = [container] {
            return container->notifierPtr(authStateNotifierProvider);
        };
        deps.httpClient = std::make_shared<HttpClient>();
        deps.apiBaseUrl = ref.read(authApiBaseUrlProvider);
        return std::make_shared<AISummaryService>(std::move(deps));
    },
    QStringLiteral("aiSummaryServiceProvider"));
