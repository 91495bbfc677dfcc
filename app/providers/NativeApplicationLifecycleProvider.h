#pragma once

#include "app/providers/EmbeddingProviders.h"
#include "app/providers/NativeDesktopUpdateProviders.h"
#include "app/services/NativeApplicationLifecycle.h"
#include "toolkit/state/Provider.h"

#include <memory>

// Without the update state holder nothing vouches for an idle application.
inline QCoro::Task<bool> emptyApplicationRefused() {
    co_return false;
}

// The one lifecycle client of the run; created when the root first watches it, its channel
// handler removed when the cell is disposed.
inline const toolkit::state::Provider<std::shared_ptr<NativeApplicationLifecycle>>
    nativeApplicationLifecycleProvider(
        [](toolkit::state::Ref& ref) {
            toolkit::BinaryMessenger* messenger = ref.watch(binaryMessengerProvider);
            // Without a workspace, the update state holder's empty-application check decides.
            std::weak_ptr<NativeDesktopUpdateNotifier> updates =
                ref.notifierPtr(nativeDesktopUpdateProvider);
            auto lifecycle = std::make_shared<NativeApplicationLifecycle>(
                *messenger, [updates]() -> QCoro::Task<bool> {
                    if (auto notifier = updates.lock()) {
                        return notifier->confirmEmptyApplication();
                    }
                    return emptyApplicationRefused();
                });
            std::weak_ptr<NativeApplicationLifecycle> weak = lifecycle;
            ref.onDispose([weak] {
                if (auto alive = weak.lock()) {
                    alive->dispose();
                }
            });
            return lifecycle;
        },
        QStringLiteral("nativeApplicationLifecycleProvider"));
