#include "host/HostChannelWiring.h"

#include "host/AppIdentityChannel.h"
#include "host/NativeUpdateSafetyGate.h"
#include "host/ScreenCaptureChannel.h"
#include "host/platform/BuildIdentity.h"
#include "host/platform/CaptureBackend.h"
#include "host/platform/CapturePermissions.h"
#include "host/platform/CodeIdentityProvider.h"
#include "host/platform/FileSystemProbe.h"
#include "host/platform/InstallManifestIdentity.h"
#include "host/platform/LinuxCapturePermissions.h"
#include "host/platform/PosixFileSystemProbe.h"
#include "host/platform/PulseCaptureBackend.h"

#include <QCoreApplication>

namespace host {

HostPlatform::HostPlatform() = default;
HostPlatform::HostPlatform(HostPlatform&&) noexcept = default;
HostPlatform& HostPlatform::operator=(HostPlatform&&) noexcept = default;
HostPlatform::~HostPlatform() = default;

HostPlatform HostPlatform::linuxDefaults(const QString& infoPath) {
    HostPlatform platform;
    platform.bundle = BundleInfo::forRunningProgram(infoPath);
    auto fileSystem = std::make_unique<PosixFileSystemProbe>();
    // The kernel's link to the running image: the code that runs is the code checked.
    const QString running = fileSystem->resolvedPath(QStringLiteral("/proc/self/exe"))
                                .value_or(QCoreApplication::applicationFilePath());
    const QByteArray key = QByteArray::fromBase64(QByteArrayLiteral(ORVANTA_CODE_PUBLIC_KEY));
    platform.codeIdentity =
        std::make_unique<InstallManifestIdentity>(platform.bundle.location(), running, key);
    platform.fileSystem = std::move(fileSystem);
    platform.captureBackend = std::make_unique<PulseCaptureBackend>();
    platform.permissions = std::make_unique<LinuxCapturePermissions>();
    return platform;
}

HostChannels::~HostChannels() = default;

std::unique_ptr<HostChannels> wireHostChannels(toolkit::BinaryMessenger& messenger,
                                               HostPlatform platform) {
    std::unique_ptr<HostChannels> channels(new HostChannels());
    channels->m_platform = std::move(platform);
    HostPlatform& p = channels->m_platform;
    channels->m_gate = std::make_unique<NativeUpdateSafetyGate>();
    channels->m_appIdentity = std::make_unique<AppIdentityChannel>(
        messenger,
        AppIdentityChannel::Dependencies{p.bundle, p.codeIdentity.get(), p.permissions.get(),
                                         p.fileSystem.get(), p.clock, 0});
    channels->m_screenCapture = ScreenCaptureChannel::registerWith(
        messenger, channels->m_gate.get(), channels->m_appIdentity.get(), *p.captureBackend,
        *p.permissions, p.captureTimeouts);
    return channels;
}

} // namespace host
