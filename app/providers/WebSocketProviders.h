/*
 * Assembles the realtime service and the notifier that shows its status. The token loader, device
 * id, channel factory and timeout are providers of their own, so each can be replaced without
 * touching the service. Token and user id are closures that ask the auth notifier at call time,
 * while the endpoint and timeout are fixed when the service is built.
 */
#pragma once

#include "app/config/AppConfig.h"
#include "app/providers/AccountServiceProvider.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/WebSocketStatusNotifier.h"
#include "app/services/WebSocketService.h"
#include "toolkit/state/Provider.h"

#include <chrono>
#include <memory>

// The bound of each connection step: token, device id, lease, socket readiness, start reply.
inline const toolkit::state::Provider<std::chrono::milliseconds> webSocketConnectTimeoutProvider(
    [](toolkit::state::Ref&) { return std::chrono::milliseconds(15'000); },
    QStringLiteral("webSocketConnectTimeoutProvider"));

inline const toolkit::state::Provider<std::function<QCoro::Task<std::optional<QString>>()>>
    webSocketAccessTokenLoaderProvider(
        [](toolkit::state::Ref& ref) -> std::function<QCoro::Task<std::optional<QString>>()> {
            // The closure outlives this builder's `ref`, so it keeps the container's address
            // instead; the container must live as long as the closure may be called.
            toolkit::state::ProviderContainer* container = &ref.container();
            return [container] {
                return container->notifierPtr(authStateNotifierProvider)->getValidAccessToken();
            };
        },
        QStringLiteral("webSocketAccessTokenLoaderProvider"));

inline const toolkit::state::Provider<std::function<QCoro::Task<QString>()>>
    webSocketDeviceIdProvider(
        [](toolkit::state::Ref& ref) -> std::function<QCoro::Task<QString>()> {
            auto storage = ref.read(secureStorageServiceProvider);
            // The id is fetched when the service asks for it, so building the provider causes no
            // storage access for it.
            return [storage] { return storage->getOrCreateDeviceId(); };
        },
        QStringLiteral("webSocketDeviceIdProvider"));

// Empty: the service opens a QWebSocket itself (tests point it at the fake service).
inline const toolkit::state::Provider<WebSocketChannelFactory>
    webSocketChannelFactoryProvider([](toolkit::state::Ref&) { return WebSocketChannelFactory(); },
                                    QStringLiteral("webSocketChannelFactoryProvider"));

// The one realtime connection of the run; server messages are its messageReceived signal.
inline const toolkit::state::Provider<std::shared_ptr<WebSocketService>> webSocketServiceProvider(
    [](toolkit::state::Ref& ref) {
        toolkit::state::ProviderContainer* container = &ref.container();
        WebSocketServiceDependencies deps;
        deps.accounts = ref.read(accountServiceProvider);
        deps.accessToken = ref.read(webSocketAccessTokenLoaderProvider);
        deps.deviceId = ref.read(webSocketDeviceIdProvider);
        // Looked up on each call, so after a change of user the service sees the new id instead of
        // the one present at construction.
        deps.userId = [container] {
            return container->notifierPtr(authStateNotifierProvider)->userId();
        };
        deps.endpoint = AppConfig::instance().realtimeUrl();
        deps.openChannel = ref.read(webSocketChannelFactoryProvider);
        deps.connectTimeout = ref.read(webSocketConnectTimeoutProvider);
        auto service = std::make_shared<WebSocketService>(std::move(deps));
        // The callback holds its own shared pointer, so the service still exists when `dispose`
        // runs, whoever else has let go of it.
        ref.onDispose([service] { service->dispose(); });
        return service;
    },
    QStringLiteral("webSocketServiceProvider"));

inline const toolkit::state::NotifierProvider<WebSocketStatusNotifier>
    webSocketStatusNotifierProvider(
        [](toolkit::state::Ref& ref) {
            return std::make_shared<WebSocketStatusNotifier>(ref.read(webSocketServiceProvider));
        },
        QStringLiteral("webSocketStatusNotifierProvider"));
