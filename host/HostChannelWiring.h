#pragma once

#include "host/ScreenCaptureManager.h"
#include "host/platform/BundleInfo.h"

#include <QDateTime>

#include <functional>
#include <memory>

namespace toolkit {
class BinaryMessenger;
}

namespace host {

class AppIdentityChannel;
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

    HostPlatform();
    HostPlatform(HostPlatform&&) noexcept;
    HostPlatform& operator=(HostPlatform&&) noexcept;
    ~HostPlatform();

    // The sound server, the signed install manifest, the POSIX file system, and the
    // information list at `infoPath` (share/orvanta/Info.json of the install).
    static HostPlatform linuxDefaults(const QString& infoPath);
};

// What the wiring made, kept alive by the main window for the whole run: the one safety
// gate, the identity channel and the capture channel.
class HostChannels {
public:
    ~HostChannels();

    NativeUpdateSafetyGate& gate() { return *m_gate; }
    AppIdentityChannel& appIdentity() { return *m_appIdentity; }
    ScreenCaptureChannel& screenCapture() { return *m_screenCapture; }
    HostPlatform& platform() { return m_platform; }

private:
    friend std::unique_ptr<HostChannels> wireHostChannels(toolkit::BinaryMessenger&, HostPlatform);
    HostChannels() = default;

    // Declared in the order of creation; destroyed in reverse.
    HostPlatform m_platform;
    std::unique_ptr<NativeUpdateSafetyGate> m_gate;
    std::unique_ptr<AppIdentityChannel> m_appIdentity;
    std::unique_ptr<ScreenCaptureChannel> m_screenCapture;
};

// Creates the gate, then the identity channel, then the capture channel with its engine, on
// `messenger`, in that order. Call on the main thread before the library starts.
std::unique_ptr<HostChannels> wireHostChannels(toolkit::BinaryMessenger& messenger,
                                               HostPlatform platform);

} // namespace host
