/*
 * Test support that runs the update notifier in a provider container over a messenger and records
 * the states it publishes. UpdateCells works with any messenger, scripted or real, and turns the
 * notifier's coroutines into blocking calls; HostUpdatesRig joins it to the host side of QuitRig,
 * so that a test can look at both ends.
 */
#pragma once

#include "app/providers/EmbeddingProviders.h"
#include "app/providers/NativeDesktopUpdateProviders.h"
#include "tests/app/services/desktop_update/ScriptedUpdateHost.h"
#include "tests/host/quit/QuitRig.h"
#include "tests/support/CoroTest.h"
#include "toolkit/state/ProviderContainer.h"

#include <memory>
#include <vector>

namespace updatetest {

using namespace std::chrono_literals;

// The update cells on the library's end of a messenger, every state they publish recorded.
struct UpdateCells {
    toolkit::state::ProviderContainer container;
    std::shared_ptr<NativeDesktopUpdateNotifier> updates;
    std::vector<NativeDesktopUpdateState> states;
    // Declared last and so destroyed first: its callback appends to `states`, which must still
    // exist.
    toolkit::state::Subscription watching;

    explicit UpdateCells(toolkit::BinaryMessenger& library,
                         std::chrono::milliseconds callTimeout = 2s) {
        container.overrideWith(binaryMessengerProvider, &library);
        container.overrideWith(nativeDesktopUpdateCallTimeoutProvider, callTimeout);
        // The overrides above come first because listening may already build the provider. The
        // callback holds `this`, so the object must stay where it was created.
        watching = container.listen(
            nativeDesktopUpdateProvider,
            [this](const NativeDesktopUpdateState&, const NativeDesktopUpdateState& next) {
                states.push_back(next);
            });
        updates = container.notifierPtr(nativeDesktopUpdateProvider);
    }

    NativeDesktopUpdateState state() { return container.read(nativeDesktopUpdateProvider); }
    void publish(int owner, UpdateActivitySnapshot snapshot, bool historyPersisted) {
        // Runs to the end before returning; a failed report is thrown on to the caller.
        testsupport::runCoro(updates->publishActivity(owner, snapshot, historyPersisted));
    }
    void retire(int owner) { testsupport::runCoro(updates->retireSessionOwner(owner)); }
};

// The cells against the host's real channels and gate.
struct HostUpdatesRig {
    hosttest::QuitRig host;
    // Needs the host's messenger, so `host` has to stay declared above it; it is also destroyed
    // before the host.
    UpdateCells cells{host.library()};

    host::NativeUpdateSafetyGate& gate() { return host.gate(); }
    NativeDesktopUpdateNotifier& updates() { return *cells.updates; }
    NativeDesktopUpdateState state() { return cells.state(); }
};

// Recording in a live session with history still to be saved; no native start or stop is pending.
inline constexpr UpdateActivitySnapshot kRecording{true, true, false, false, true};
inline constexpr UpdateActivitySnapshot kIdle{};

} // namespace updatetest
