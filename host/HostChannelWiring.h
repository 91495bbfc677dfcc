#pragma once

#include "host/ScreenCaptureManager.h"
#include "host/UpdateEngine.h"
#include "host/UpdateTrustChecks.h"
#include "host/platform/BundleInfo.h"

#include <QDateTime>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

class AppDelegate;

namespace toolkit {
class BinaryMessenger;
}

namespace host {

class AppIdentityChannel;
class ApplicationLifecycleChannel;
class DesktopUpdateChannel;
class CaptureBackend;
class CapturePermissions;
class CodeIdentityProvider;
class FileSystemProbe;
class NativeUpdateSafetyGate;
class ScreenCaptureChannel;

// The platform services the host's channels run on: the real Linux ones in the program,
// fakes in tests.
struct HostPlatform {
    std::unique_ptr<CaptureBackend> captureBackend;
    std::unique_ptr<CapturePermissions> permissions;
    std::unique_ptr<CodeIdentityProvider> codeIdentity;
    std::unique_ptr<FileSystemProbe> fileSystem;
    BundleInfo bundle;
    std::function<QDateTime()> clock;
    ScreenCaptureManager::Timeouts captureTimeouts;
    // Without a factory no engine starts and a check answers "UPDATER_START_FAILED".
    UpdateEngineFactory updateEngine;
    // When set, the engine that can end the program: given the termination request, it
    // answers the factory used in place of `updateEngine`.
    std::function<UpdateEngineFactory(std::function<void()>)> terminatingUpdateEngine;
    UpdateTrustSettings trust = UpdateTrustSettings::builtIn();
    // The running system's version that a release's bounds are compared with.
    QString systemVersion;
    std::chrono::milliseconds prepareToQuitTimeout{15'000};
    std::chrono::milliseconds installWatchdog{30'000};

    HostPlatform();
    HostPlatform(HostPlatform&&) noexcept;
    HostPlatform& operator=(HostPlatform&&) noexcept;
    ~HostPlatform();

    // The sound server, the signed install manifest, the POSIX file system, and the
    // information list at `infoPath` (share/orvanta/Info.json of the install).
    static HostPlatform linuxDefaults(const QString& infoPath);
};

// What the wiring made, kept alive by the main window for the whole run: the one safety
// gate, the identity, update, capture and lifecycle channels. Going away, it takes the
// update channel and the quit hook back from the delegate.
class HostChannels {
public:
    ~HostChannels();

    NativeUpdateSafetyGate& gate() { return *m_gate; }
    AppIdentityChannel& appIdentity() { return *m_appIdentity; }
    DesktopUpdateChannel& desktopUpdate() { return *m_desktopUpdate; }
    ScreenCaptureChannel& screenCapture() { return *m_screenCapture; }
    ApplicationLifecycleChannel& applicationLifecycle() { return *m_applicationLifecycle; }
    HostPlatform& platform() { return m_platform; }

private:
    friend std::unique_ptr<HostChannels> wireHostChannels(toolkit::BinaryMessenger&, HostPlatform,
                                                          AppDelegate*);
    HostChannels() = default;

    // Declared in the order of creation; destroyed in reverse.
    HostPlatform m_platform;
    std::unique_ptr<NativeUpdateSafetyGate> m_gate;
    std::unique_ptr<AppIdentityChannel> m_appIdentity;
    std::unique_ptr<DesktopUpdateChannel> m_desktopUpdate;
    std::unique_ptr<ScreenCaptureChannel> m_screenCapture;
    std::unique_ptr<ApplicationLifecycleChannel> m_applicationLifecycle;
    QPointer<AppDelegate> m_delegate;
};

// Creates, on `messenger` and in this order: the gate, the identity channel, the update
// channel with its updater, the capture channel with its engine; hands the update channel
// to `delegate`, opens the lifecycle channel and installs the delegate's quit hook. Call on
// the main thread before the library starts. Without a delegate, a requestQuit and an
// installation that wants the program to end reach nobody.
std::unique_ptr<HostChannels> wireHostChannels(toolkit::BinaryMessenger& messenger,
                                               HostPlatform platform,
                                               AppDelegate* delegate = nullptr);

} // namespace host
