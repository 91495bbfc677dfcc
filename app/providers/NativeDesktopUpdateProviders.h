#pragma once

#include "app/providers/EmbeddingProviders.h"
#include "app/providers/NativeDesktopUpdateNotifier.h"
#include "app/services/NativeDesktopUpdateService.h"
#include "toolkit/state/Provider.h"

#include <chrono>
#include <memory>

// The bound of every call to the host updater (a seam for tests).
inline const toolkit::state::Provider<std::chrono::milliseconds>
    nativeDesktopUpdateCallTimeoutProvider(
        [](toolkit::state::Ref&) { return NativeDesktopUpdateService::kCallTimeout; },
        QStringLiteral("nativeDesktopUpdateCallTimeoutProvider"));

// The one client of the host updater; disposed with the cell.
inline const toolkit::state::Provider<std::shared_ptr<NativeDesktopUpdateService>>
    nativeDesktopUpdateServiceProvider(
        [](toolkit::state::Ref& ref) {
            toolkit::BinaryMessenger* messenger = ref.watch(binaryMessengerProvider);
            auto service = std::make_shared<NativeDesktopUpdateService>(
                *messenger, ref.watch(nativeDesktopUpdateCallTimeoutProvider));
            ref.onDispose([service] { service->dispose(); });
            return service;
        },
        QStringLiteral("nativeDesktopUpdateServiceProvider"));

// The updater state and its session owners, for the whole run.
inline const toolkit::state::NotifierProvider<NativeDesktopUpdateNotifier>
    nativeDesktopUpdateProvider(
        [](toolkit::state::Ref& ref) {
            return std::make_shared<NativeDesktopUpdateNotifier>(
                ref.watch(nativeDesktopUpdateServiceProvider));
        },
        QStringLiteral("nativeDesktopUpdateProvider"));

// This build uses the host's own in-app updater, never another platform's.
inline const toolkit::state::Provider<bool> usesMacInAppUpdatesProvider(
    [](toolkit::state::Ref& ref) {
        ref.watch(nativeDesktopUpdateServiceProvider);
        return true;
    },
    QStringLiteral("usesMacInAppUpdatesProvider"));

inline const toolkit::state::Provider<bool> usesWindowsInAppUpdatesProvider(
    [](toolkit::state::Ref& ref) {
        ref.watch(nativeDesktopUpdateServiceProvider);
        return false;
    },
    QStringLiteral("usesWindowsInAppUpdatesProvider"));
