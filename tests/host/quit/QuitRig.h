#pragma once

#include "host/AppDelegate.h"
#include "host/ApplicationLifecycleChannel.h"
#include "host/DesktopUpdateChannel.h"
#include "host/platform/ApplicationControl.h"
#include "tests/host/capture/ChannelHarness.h"
#include "tests/host/fakes/ScriptedUpdateEngine.h"
#include "tests/host/update/UpdateTestSetup.h"

#include <chrono>

namespace hosttest {

class RecordingControl final : public ApplicationControl {
public:
    void exitNow() override { ++exits; }
    int exits = 0;
};

// The delegate and the host's channels wired as the program wires them, with the quit
// recorded instead of performed, a short prepareToQuit time-out and a copy that passes the
// update trust checks. The library's side is the test's, on the other end of the messenger.
struct QuitRig {
    // Long enough that a loaded machine still answers in time where the test expects an answer.
    static constexpr std::chrono::milliseconds kPrepareTimeout{1500};

    RecordingControl control;
    AppDelegate delegate{control};
    TrustSetup trust;
    ScriptedUpdateEngine::Script engine;
    ChannelHarness harness;

    QuitRig()
        : harness(
              [this](host::HostPlatform& platform) {
                  platform.prepareToQuitTimeout = kPrepareTimeout;
                  platform.bundle = host::BundleInfo(trust.location, std::nullopt, trust.info);
                  platform.trust = trust.settings;
                  platform.systemVersion = trust.systemVersion;
                  platform.updateEngine = ScriptedUpdateEngine::factory(engine);
              },
              &delegate) {
        harness.identity->identity = trust.identity.identity;
    }

    toolkit::BinaryMessenger& library() { return harness.pair.appSide(); }
    host::NativeUpdateSafetyGate& gate() { return harness.gate(); }
    host::DirectUpdaterController& updater() { return harness.host->desktopUpdate().updater(); }

    // Once this returns, the host has handled everything the library sent before: each
    // direction of the messenger keeps one order.
    void drainLibrary() {
        toolkit::MethodChannel update(library(), host::DesktopUpdateChannel::kChannelName);
        ChannelHarness::settle(harness.send(update, QStringLiteral("getCapabilities")));
    }
};

} // namespace hosttest
