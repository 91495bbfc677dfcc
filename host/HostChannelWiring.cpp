/*
 * Builds the Linux services and connects them, through one messenger, to the host's channels. The
 * platform moves into the HostChannels object before any channel is made, because the channels
 * then receive references and raw pointers into it. The updater, the update channel and the
 * capture channel share one safety gate. Termination requests run from the updater and the
 * lifecycle channel to the delegate, while quit preparation runs the other way, from the delegate
 * to the lifecycle channel.
 */
#include "host/HostChannelWiring.h"

#include "host/AppDelegate.h"
#include "host/AppIdentityChannel.h"
#include "host/ApplicationLifecycleChannel.h"
#include "host/DesktopUpdateChannel.h"
#include "host/DirectUpdaterController.h"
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
#include "host/platform/UnavailableUpdateEngine.h"
#include "host/platform/update/FeedUpdateEngineFactory.h"

#include <QCoreApplication>

#include <gnu/libc-version.h>

namespace host {

// Defaulted here and not in the header, where the services are only forward declared: destroying
// or moving a unique_ptr member needs the complete type.
HostPlatform::HostPlatform() = default;
HostPlatform::HostPlatform(HostPlatform&&) noexcept = default;
HostPlatform& HostPlatform::operator=(HostPlatform&&) noexcept = default;
HostPlatform::~HostPlatform() = default;

HostPlatform HostPlatform::linuxDefaults(const QString& infoPath) {
    HostPlatform platform;
    platform.bundle = BundleInfo::forRunningProgram(infoPath);
    // Kept in a local first, since the running image's path has to be resolved before the probe
    // moves into the platform.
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
    platform.updateEngine = UnavailableUpdateEngine::factory();
    // Where the information list names a feed, the feed engine serves it.
    if (platform.bundle.text(UpdateTrustChecks::kFeedUrlKey)) {
        // Bundle and trust are captured by value, so the callback outlives this local platform and
        // its later moves. Trust settings changed on the returned platform do not reach this
        // engine.
        platform.terminatingUpdateEngine = [bundle = platform.bundle,
                                            trust = platform.trust](std::function<void()> quit) {
            return FeedUpdateEngineFactory::make(bundle, trust, std::move(quit));
        };
    }
    platform.systemVersion = QString::fromLatin1(::gnu_get_libc_version());
    return platform;
}

// The body runs before the members are destroyed, so the delegate drops its plain pointer to the
// update channel while that channel still exists. A delegate that went first has already cleared
// the QPointer.
HostChannels::~HostChannels() {
    if (m_delegate) {
        m_delegate->setPrepareNormalQuit({});
        m_delegate->setDesktopUpdate(nullptr);
    }
}

std::unique_ptr<HostChannels> wireHostChannels(toolkit::BinaryMessenger& messenger,
                                               HostPlatform platform, AppDelegate* delegate) {
    // The constructor is private and open to this friend function, which std::make_unique is not.
    std::unique_ptr<HostChannels> channels(new HostChannels());
    channels->m_platform = std::move(platform);
    channels->m_delegate = delegate;
    HostPlatform& p = channels->m_platform;
    // The callbacks can outlive the delegate; once it is gone, or when none was given, a
    // termination request does nothing.
    QPointer<AppDelegate> weakDelegate(delegate);
    auto requestTermination = [weakDelegate] {
        if (weakDelegate) {
            weakDelegate->requestTermination();
        }
    };

    channels->m_gate = std::make_unique<NativeUpdateSafetyGate>();
    channels->m_appIdentity = std::make_unique<AppIdentityChannel>(
        messenger,
        AppIdentityChannel::Dependencies{p.bundle, p.codeIdentity.get(), p.permissions.get(),
                                         p.fileSystem.get(), p.clock, 0, p.captureBackend.get()});
    // An engine that can end the program takes precedence over the plain factory and gets the same
    // termination request as the updater.
    auto updater = std::make_unique<DirectUpdaterController>(
        *channels->m_gate,
        UpdateTrustChecks(p.trust, p.bundle, p.codeIdentity.get(), p.fileSystem.get(),
                          p.systemVersion),
        p.terminatingUpdateEngine ? p.terminatingUpdateEngine(requestTermination) : p.updateEngine,
        requestTermination, p.installWatchdog);
    channels->m_desktopUpdate =
        std::make_unique<DesktopUpdateChannel>(messenger, *channels->m_gate, std::move(updater));
    channels->m_screenCapture = ScreenCaptureChannel::registerWith(
        messenger, channels->m_gate.get(), channels->m_appIdentity.get(), *p.captureBackend,
        *p.permissions, p.captureTimeouts);
    if (delegate) {
        delegate->setDesktopUpdate(channels->m_desktopUpdate.get());
    }
    channels->m_applicationLifecycle = std::make_unique<ApplicationLifecycleChannel>(
        messenger, requestTermination, p.prepareToQuitTimeout);
    if (delegate) {
        QPointer<ApplicationLifecycleChannel> lifecycle = channels->m_applicationLifecycle.get();
        delegate->setPrepareNormalQuit([lifecycle](std::function<void(bool)> completion) {
            if (lifecycle) {
                lifecycle->prepareToQuit(std::move(completion));
            } else {
                // The completion is still answered when the channel is gone, so the caller is not
                // left waiting.
                completion(false);
            }
        });
    }
    return channels;
}

} // namespace host
