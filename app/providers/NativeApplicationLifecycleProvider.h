#pragma once

#include "app/providers/EmbeddingProviders.h"
#include "app/services/EmptyApplicationCheck.h"
#include "app/services/NativeApplicationLifecycle.h"
#include "toolkit/state/Provider.h"

#include <memory>

// The one lifecycle client of the run; created when the root first watches it, its channel
// handler removed when the cell is disposed.
inline const toolkit::state::Provider<std::shared_ptr<NativeApplicationLifecycle>>
    nativeApplicationLifecycleProvider(
        [](toolkit::state::Ref& ref) {
            toolkit::BinaryMessenger* messenger = ref.watch(binaryMessengerProvider);
            // Without a workspace, the host's acknowledgement of an idle application decides.
            auto lifecycle = std::make_shared<NativeApplicationLifecycle>(
                *messenger, [messenger] { return EmptyApplicationCheck::confirm(*messenger); });
            std::weak_ptr<NativeApplicationLifecycle> weak = lifecycle;
            ref.onDispose([weak] {
                if (auto alive = weak.lock()) {
                    alive->dispose();
                }
            });
            return lifecycle;
        },
        QStringLiteral("nativeApplicationLifecycleProvider"));
