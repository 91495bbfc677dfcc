#pragma once

#include "app/core/time/Iso8601.h"
#include "app/models/LaunchRelease.h"
#include "app/services/launch/FileLaunchJournalStorage.h"
#include "app/services/launch/LaunchUploadOutcome.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Opt-in launch diagnostics of the directly distributed build: with the user's consent it
// records a baseline and the first successful launch of each newer release, and uploads the
// events one at a time while the user is signed in. Its consent also gates the update
// events. UI thread only; one per run.
class DirectLaunchJournal : public std::enable_shared_from_this<DirectLaunchJournal> {
public:
    static inline const QString kPolicy = QStringLiteral("direct-diagnostics-2026-10-07-v1");
    static constexpr int kMaxPending = 32;
    static constexpr int kMaxUploadsPerFlush = 32;
    static constexpr std::chrono::microseconds kMaxAge{604'800'000'000};
    // An event dated further ahead than this was made under a wrong clock; it would never
    // age out and would hold up every later event.
    static constexpr std::chrono::microseconds kMaxClockSkew{std::chrono::minutes(5)};

    using Allowed = std::function<bool()>;
    using Uploader =
        std::function<QCoro::Task<LaunchUploadOutcome>(nlohmann::ordered_json, Allowed)>;

    struct Dependencies {
        std::shared_ptr<FileLaunchJournalStorage> storage;
        Uploader uploader;
        std::function<void()> cancelUploads;
        std::function<Instant()> clock;
        std::function<QString()> newId;
    };

    explicit DirectLaunchJournal(Dependencies dependencies);

    // Records a successful launch of `release`; never throws.
    void observeReady(const LaunchRelease& release);
    // Uploads pending events; never fails; returns at once while another flush runs.
    QCoro::Task<void> flush();
    // Throws when the change could not be stored; sending then stays stopped for the run.
    void setConsent(bool enabled);
    bool isEnabled();
    // True while the consent seen now still holds; nothing when consent is off.
    std::optional<Allowed> permissionGuard();

    void cancelUploads();
    bool withdrawnThisRun() const { return m_withdrawnThisRun; }
    const std::optional<LaunchRelease>& currentRelease() const { return m_currentRelease; }

private:
    bool persisted(const nlohmann::json& state) const;
    bool enabled(const nlohmann::json& state) const;
    void observation(nlohmann::json& state, const LaunchRelease& release, const QString& source,
                     bool granting);
    nlohmann::json newEvent(const nlohmann::json& state, const LaunchRelease& release,
                            const std::optional<LaunchRelease>& previous,
                            const QString& source) const;
    std::optional<nlohmann::json> firstPendingToSend();
    Allowed allowedFor(const nlohmann::json& entry, quint64 epoch);
    void removeEvent(const nlohmann::json& eventId);

    Dependencies m_deps;
    std::optional<LaunchRelease> m_currentRelease;
    bool m_flushing = false;
    quint64 m_consentEpoch = 0;
    bool m_withdrawnThisRun = false;
};
