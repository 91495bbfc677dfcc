#pragma once

#include "host/platform/BundleInfo.h"
#include "host/platform/CodeIdentityProvider.h"
#include "host/platform/NativeError.h"
#include "toolkit/channels/MethodChannel.h"

#include <QCborMap>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <optional>

namespace toolkit {
class BinaryMessenger;
}

namespace host {

class CapturePermissions;
class FileSystemProbe;

// The host end of com.orvanta.app/capture_diagnostics: describes the running copy (process,
// location, version, signing identity, permissions) and the last native capture failure.
// It only reads. Main thread only.
class AppIdentityChannel {
public:
    using SigningIdentity = host::SigningIdentity;

    struct Dependencies {
        BundleInfo bundle;
        CodeIdentityProvider* identity = nullptr;
        CapturePermissions* permissions = nullptr;
        FileSystemProbe* fileSystem = nullptr;
        std::function<QDateTime()> clock;
        std::int64_t processId = 0;
    };

    static inline const QString kChannelName =
        QStringLiteral("com.orvanta.app/capture_diagnostics");

    AppIdentityChannel(toolkit::BinaryMessenger& messenger, Dependencies dependencies);

    // The 19-key snapshot, built afresh on every call.
    QCborMap snapshot();
    SigningIdentity currentSigningIdentity();

    // Keeps a sanitised record of a native capture failure: only known stages are kept;
    // unknown codes become "START_FAILED", unknown domains "other"; no message text is kept.
    void recordFailure(std::int64_t attemptId, const QString& stage, const QString& appCode,
                       const NativeError& error);
    const std::optional<QCborMap>& lastFailure() const { return m_lastFailure; }

    // "CFBundleVersion" as a decimal integer with an optional sign; 0 otherwise.
    static std::int64_t parseBuild(const std::optional<QString>& text);
    static QString timestamp(const QDateTime& time);

private:
    toolkit::MethodChannel m_channel;
    Dependencies m_dependencies;
    std::optional<QCborMap> m_lastFailure;
};

} // namespace host
