/*
 * Declares the rig for update engine tests and the parts it plugs into the engine: a delegate that
 * records steps, a user driver that answers prompts, a helper launcher that only notes requests,
 * and a file system that can run full. A test usually publishes a Release, calls makeEngine() if
 * it needs to script the driver, helper or files, and then calls runCycle(). Afterwards it reads
 * the outcome from the delegate's events, the recorded launch request and the state of the
 * temporary folder. The engine owns the parts, and the rig keeps plain pointers to them.
 */
#pragma once

#include "host/UpdateEngineDelegate.h"
#include "host/UpdateTrustChecks.h"
#include "host/platform/update/FeedUpdateEngine.h"
#include "tests/host/feed_update/FeedTestKit.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace feedtest {

// The controller's part as the engine sees it: vets with the real trust checks of a build
// whose update host is this machine, and records every step.
class RecordingDelegate final : public host::UpdateEngineDelegate {
public:
    explicit RecordingDelegate(host::UpdateTrustChecks checks)
        : m_checks(std::move(checks)) {}

    QString feed;
    QStringList events;
    std::uint64_t lastReceived = 0;
    bool finished = false;
    std::optional<host::UpdateEngineError> finalError;
    bool postpone = false;
    std::function<void()> continuation;

    std::optional<QString> feedURL() override { return feed; }
    std::optional<host::UpdateFailure> mayCheckForUpdates() override { return std::nullopt; }
    // Not recorded as an event; a refusal by the trust checks goes back to the engine as the
    // returned failure.
    std::optional<host::UpdateFailure> vetRelease(const host::UpdateRelease& release) override {
        if (auto failure = m_checks.releaseError(release)) {
            return host::UpdateFailure(*failure);
        }
        return std::nullopt;
    }
    void didFindValidUpdate() override { events << QStringLiteral("found"); }
    void willDownloadUpdate() override { events << QStringLiteral("download"); }
    void didReceiveUpdateData(std::uint64_t received, std::uint64_t) override {
        // Kept as a number instead of an event, because how many progress reports arrive depends
        // on how the network splits the data.
        lastReceived = received;
    }
    void willExtractUpdate() override { events << QStringLiteral("extract"); }
    void didExtractUpdate() override { events << QStringLiteral("extracted"); }
    void willInstallUpdate() override { events << QStringLiteral("install"); }
    bool shouldPostponeRelaunch(std::function<void()> next) override {
        events << QStringLiteral("relaunch?");
        if (postpone) {
            // The test has to call `continuation` to let the postponed relaunch go on. Without
            // `postpone`, `next` is dropped uncalled.
            continuation = std::move(next);
        }
        return postpone;
    }
    void didAbort(const host::UpdateEngineError& error) override {
        events << QStringLiteral("abort:%1").arg(error.code);
    }
    void didFinishUpdateCycle(const std::optional<host::UpdateEngineError>& error) override {
        finished = true;
        finalError = error;
    }

private:
    host::UpdateTrustChecks m_checks;
};

// Replies from inside the call that asks, so the engine's callback runs before showUpdateFound()
// or showReadyToInstall() returns.
class ScriptedUserDriver final : public host::UpdateUserDriver {
public:
    bool acceptUpdate = true;
    bool acceptInstall = true;
    bool cancelDownload = false;
    int fronted = 0;

    void showUpdateFound(const host::UpdateFeedItem&, std::function<void(bool)> reply) override {
        reply(acceptUpdate);
    }
    void showDownloading(std::function<void()> cancel) override { m_cancel = std::move(cancel); }
    void showDownloadProgress(std::uint64_t, std::uint64_t) override {
        // Cancels from a progress report, so the download is already under way. The callback is
        // kept, so further reports would call it again while the flag is set.
        if (cancelDownload && m_cancel) {
            m_cancel();
        }
    }
    void showVerifying() override {}
    void showReadyToInstall(std::function<void(bool)> reply) override { reply(acceptInstall); }
    void dismiss() override {}
    void bringToFront() override { ++fronted; }

private:
    std::function<void()> m_cancel;
};

class RecordingHelper final : public host::UpdateHelperLauncher {
public:
    std::optional<Request> launched;
    bool starts = true;
    bool launch(const Request& request) override {
        // Stored only when the launch is scripted to succeed, so an empty `launched` covers both a
        // refused launch and one never asked for.
        if (starts) {
            launched = request;
        }
        return starts;
    }
    bool stops = true;
    int stopRequests = 0;
    bool stop() override {
        ++stopRequests;
        return stops;
    }
};

// The real disk, with room for only `room` more bytes of downloads when set.
class FillingFileSystem final : public host::StagingFileSystem {
public:
    // Counts down as data is written. At -1 there is no limit; at 0 the first write that carries
    // data fails.
    qint64 room = -1;

    std::optional<QString> createFolder(const QString& parent, const QString& prefix) override {
        return m_disk.createFolder(parent, prefix);
    }
    std::unique_ptr<host::StagingFile> createFile(const QString& path) override;
    void removeFolder(const QString& path) override { m_disk.removeFolder(path); }

private:
    host::PosixStagingFileSystem m_disk;
};

// What one release on the test server looks like; each tampering case changes one thing.
struct Release {
    QByteArray archive;
    std::optional<std::uint64_t> announcedSize;
    std::optional<QByteArray> signature;
    QString url;
    // A secret key to sign the feed with in place of the rig's, which makes the feed fail to match
    // the engine's public key.
    std::optional<QByteArray> feedKey;
    bool unsignedFeed = false;
};

// An installed version 1 in a temporary folder, a loopback update host and the engine.
class FeedEngineRig {
public:
    static inline const QString kFeedPath = QStringLiteral("/updates/direct/feed.xml");
    static inline const QString kArchivePath = QStringLiteral("/updates/direct/orvanta-2.tar.gz");

    FeedEngineRig();

    QString installRoot() const { return m_dir.path() + QStringLiteral("/orvanta"); }
    QString parent() const { return m_dir.path(); }
    // The version 2 tree as the release tool packs it.
    QByteArray releaseArchive();
    void publish(const Release& release);
    // The default is 64 shifted by 20 bits, 67,108,864 bytes or 64 MiB.
    void makeEngine(std::uint64_t largestUnpacked = std::uint64_t(64) << 20);
    // Starts one cycle and waits for its end.
    bool runCycle();
    QStringList stagingFolders() const;
    bool installUntouched() const;

    // Set up before the constructor body runs, which needs the public key for the trust checks.
    TestKeys keys = TestKeys::generate();
    TestUpdateServer server;
    std::unique_ptr<RecordingDelegate> delegate;
    // Null until makeEngine() has run, like the two pointers below.
    ScriptedUserDriver* driver = nullptr;
    RecordingHelper* helper = nullptr;
    FillingFileSystem* files = nullptr;
    int terminations = 0;
    // Declared after `delegate` so that it is destroyed first, as it is built with a reference to
    // that object.
    std::unique_ptr<host::FeedUpdateEngine> engine;

private:
    QTemporaryDir m_dir;
};

} // namespace feedtest
