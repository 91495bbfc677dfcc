#pragma once

#include "host/UpdateFailure.h"
#include "host/UpdateRelease.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace host {

// How an update cycle ended, in the engine's own terms.
struct UpdateEngineError {
    // The engine's domain and its two codes the host tells apart.
    static inline const QString kEngineDomain = QStringLiteral("OrvantaUpdateEngine");
    static constexpr std::int64_t kNoUpdateFound = 1001;
    static constexpr std::int64_t kInstallationCancelled = 4007;

    QString domain;
    std::int64_t code = 0;
};

// What the update engine asks and tells its owner, on the main thread, in the order of a
// cycle: feed, may-check, vetting, found, download, extraction, installation, relaunch,
// abort and end of the cycle.
class UpdateEngineDelegate {
public:
    virtual ~UpdateEngineDelegate() = default;

    virtual std::optional<QString> feedURL() = 0;
    // A failure refuses the check.
    virtual std::optional<UpdateFailure> mayCheckForUpdates() = 0;
    // A failure refuses the release.
    virtual std::optional<UpdateFailure> vetRelease(const UpdateRelease& release) = 0;
    virtual void didFindValidUpdate() = 0;
    virtual void willDownloadUpdate() = 0;
    // Bytes of the archive received so far, of `expected`.
    virtual void didReceiveUpdateData(std::uint64_t received, std::uint64_t expected) {
        (void)received;
        (void)expected;
    }
    virtual void willExtractUpdate() = 0;
    virtual void didExtractUpdate() = 0;
    virtual void willInstallUpdate() = 0;
    // True: the relaunch waits until `continuation` is run; false: it goes ahead now and the
    // continuation is dropped.
    virtual bool shouldPostponeRelaunch(std::function<void()> continuation) = 0;
    virtual void didAbort(const UpdateEngineError& error) = 0;
    virtual void didFinishUpdateCycle(const std::optional<UpdateEngineError>& error) = 0;
};

} // namespace host
