#pragma once

#include "host/platform/BundleInfo.h"
#include "host/platform/CodeIdentityProvider.h"
#include "host/platform/NativeError.h"
#include "toolkit/channels/MethodChannel.h"

#include <QCborMap>
#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace toolkit {
class BinaryMessenger;
}

namespace host {

class CaptureBackend;
class CapturePermissions;
class FileSystemProbe;

// Whether the sound server offers something to record, asked before a snapshot: the default
// output's mix (system audio) and a default input (the microphone).
struct SourceAvailability {
    bool systemAudio = true;
    bool microphone = true;
};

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
        // Asked for the sources before each snapshot when given; without it the sources
        // count as present.
        CaptureBackend* sources = nullptr;
        // A server that has not answered by then has no sources: the library gives up on a
        // snapshot after 10 s.
        std::chrono::milliseconds probeTimeout{3000};
    };

    static inline const QString kChannelName =
        QStringLiteral("com.orvanta.app/capture_diagnostics");

    AppIdentityChannel(toolkit::BinaryMessenger& messenger, Dependencies dependencies);
    ~AppIdentityChannel();

    // The 19-key snapshot, built afresh on every call. A source that is missing shows as
    // "unavailable": the permission may hold, but there is nothing to record.
    QCborMap snapshot(SourceAvailability sources = {});
    // Asks the sound server which sources exist; a server that cannot be reached has none.
    QCoro::Task<SourceAvailability> probeSources();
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
    // Cleared on destruction; a snapshot whose probe outlives this object ends there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace host
