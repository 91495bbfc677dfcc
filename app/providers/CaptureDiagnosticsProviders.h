#pragma once

#include "app/providers/EmbeddingProviders.h"
#include "app/services/CaptureDiagnosticsService.h"
#include "toolkit/state/Provider.h"

// The capture-diagnostics client on the host's messenger; a read still on its way when the
// container is torn down fails "CANCELLED".
inline const toolkit::state::Provider<std::shared_ptr<CaptureDiagnosticsService>>
    captureDiagnosticsServiceProvider(
        [](toolkit::state::Ref& ref) {
            auto service =
                std::make_shared<CaptureDiagnosticsService>(*ref.watch(binaryMessengerProvider));
            ref.onDispose([service] { service->dispose(); });
            return service;
        },
        QStringLiteral("captureDiagnosticsServiceProvider"));
