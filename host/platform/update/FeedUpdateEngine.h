#pragma once

#include "host/UpdateEngine.h"
#include "host/UpdateEngineDelegate.h"
#include "host/platform/update/StagingFileSystem.h"
#include "host/platform/update/UpdateHelperLauncher.h"
#include "host/platform/update/UpdateTransfer.h"
#include "host/platform/update/UpdateUserDriver.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace host {

// Our update engine: fetches the signed feed from the update host, offers the newest release
// its delegate accepts, downloads it into a staging folder beside the install folder, checks
// the archive's signature, unpacks it safely, and, once the delegate lets the program end,
// hands the staged copy to orvanta-update-helper and asks the program to quit. Any failure
// removes the staging folder and leaves the installed copy as it was. Main thread only.
class FeedUpdateEngine final : public QObject, public UpdateEngine {
    Q_OBJECT
public:
    // Why a cycle ended, in the engine's error domain (beside "no update" and "cancelled").
    enum Failure : std::int64_t {
        checkRefused = 2001,
        untrustedOrigin = 2002,
        feedUnavailable = 2003,
        feedSignatureInvalid = 2004,
        feedMalformed = 2005,
        downloadFailed = 2006,
        oversizedDownload = 2007,
        sizeMismatch = 2008,
        diskFull = 2009,
        stagingFailed = 2010,
        archiveSignatureInvalid = 2011,
        unsafeArchive = 2012,
        unpackedTooLarge = 2013,
        archiveMalformed = 2014,
        incompleteUpdate = 2015,
        helperUnavailable = 2016,
    };

    struct Setup {
        // The resolved install folder; the staging folder is made beside it.
        QString installRoot;
        // 32 raw bytes: the feed and the archives are signed with its secret half.
        QByteArray publicKey;
        std::function<bool(const QUrl&)> trustedUrl;
        std::unique_ptr<StagingFileSystem> files;
        std::unique_ptr<UpdateUserDriver> userDriver;
        std::unique_ptr<UpdateHelperLauncher> helper;
        // Asks the program to end once the helper waits for it.
        std::function<void()> requestTermination;
        qint64 processId = 0;
        std::uint64_t largestUnpacked = std::uint64_t(2) << 30;
        std::chrono::milliseconds inactivity{30'000};
    };

    static inline const QString kStagingPrefix = QStringLiteral(".orvanta-update-");

    FeedUpdateEngine(UpdateEngineDelegate& delegate, Setup setup);
    ~FeedUpdateEngine() override;

    // This engine checks, downloads and reports only when asked: nothing to switch off.
    void setAutomaticallyChecksForUpdates(bool) override {}
    void setAutomaticallyDownloadsUpdates(bool) override {}
    void setSendsSystemProfile(bool) override {}
    bool start() override;
    void checkForUpdatesUserInitiated() override;
    bool stopPendingInstallation() override;

    bool cycleRunning() const { return m_cycleRunning; }
    // The staging folder of the running cycle; empty when there is none.
    const QString& stagingFolder() const { return m_staging; }

private:
    // How runSteps ends besides a failure code.
    static constexpr std::int64_t kFinished = -1;
    static constexpr std::int64_t kInstalling = -2;
    static constexpr std::int64_t kEngineGone = -3;

    QCoro::Task<> runCycle();
    QCoro::Task<std::int64_t> runSteps();
    QCoro::Task<std::int64_t> fetchFeed(const QUrl& url, QByteArray& document);
    QCoro::Task<std::int64_t> downloadArchive(const UpdateFeedItem& item, const QString& path);
    QCoro::Task<std::int64_t> unpackArchive(const UpdateFeedItem& item, const QString& archive,
                                            const QString& tree);
    QCoro::Task<UpdateTransfer::Outcome>
    runTransfer(UpdateTransfer::Request request, UpdateTransfer::Sink sink, std::uint64_t expected);
    // Hands the staged copy to the helper and asks the program to end; false (and the
    // installation given up) when the helper did not start.
    bool install();
    void removeStaging();

    UpdateEngineDelegate& m_delegate;
    Setup m_setup;
    QNetworkAccessManager m_network;
    std::unique_ptr<UpdateTransfer> m_transfer;
    QString m_staging;
    // The staging folder given to the helper, until the helper is stopped.
    QString m_handedOver;
    bool m_started = false;
    bool m_cycleRunning = false;
};

} // namespace host
