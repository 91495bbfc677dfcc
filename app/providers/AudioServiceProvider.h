#pragma once

#include "app/providers/AudioCaptureProviders.h"
#include "app/providers/EmbeddingProviders.h"
#include "app/providers/WebSocketProviders.h"
#include "app/services/AudioService.h"
#include "toolkit/state/Provider.h"

#include <memory>

// Where captured audio chunks go: the realtime connection's send, one binary frame per chunk
// (the connection drops them while no task is started). Weak, so the sink never keeps a
// disposed connection alive; watched, so a new connection gets a new sink.
inline const toolkit::state::Provider<PcmSink> audioPcmSinkProvider(
    [](toolkit::state::Ref& ref) -> PcmSink {
        std::weak_ptr<WebSocketService> connection = ref.watch(webSocketServiceProvider);
        return [connection](const QByteArray& chunk) {
            if (auto live = connection.lock()) {
                live->send(chunk);
            }
        };
    },
    QStringLiteral("audioPcmSinkProvider"));

// The one audio capture client; disposing it stops capture on the host.
inline const toolkit::state::Provider<std::shared_ptr<AudioService>> audioServiceProvider(
    [](toolkit::state::Ref& ref) {
        toolkit::state::ProviderContainer* container = &ref.container();
        AudioServiceDependencies deps;
        deps.messenger = [container]() -> toolkit::BinaryMessenger& {
            return *container->read(binaryMessengerProvider);
        };
        // Read for each chunk: the connection can change between sessions.
        deps.send = [container](const QByteArray& chunk) {
            container->read(audioPcmSinkProvider)(chunk);
        };
        deps.container = container;
        auto service = std::make_shared<AudioService>(std::move(deps));
        ref.onDispose([service] { toolkit::SharedFuture<void>::fromTask(service->dispose()); });
        return service;
    },
    QStringLiteral("audioServiceProvider"));
