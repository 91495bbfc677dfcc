/*
 * Runs an update cycle as a coroutine: fetch the feed, check its signature, pick a release, ask
 * the user, download, verify and unpack it, then hand the tree to a helper. runSteps does the work
 * and answers a code; runCycle turns that code into cleanup and a report to the delegate.
 * m_cycleRunning keeps cycles from overlapping, m_staging names the folder the engine still owns,
 * and m_handedOver the one given to the helper. The engine may go away during a wait, so runSteps
 * tests its guard before touching members again. start must succeed before a check does anything.
 */
#include "host/platform/update/FeedUpdateEngine.h"

#include "host/AppIdentityChannel.h"
#include "host/HostLog.h"
#include "host/platform/update/SafeArchiveExtractor.h"
#include "host/platform/update/UpdateFeedReader.h"
#include "host/platform/update/UpdateSignature.h"
#include "toolkit/async/SharedFuture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <thread>

namespace {

// Runs `work` on a detached thread and sets the promise from the application's event loop, not
// from the worker. The thread is not joined and may outlast the caller, so `work` must own what it
// uses.
template <typename T> toolkit::SharedFuture<T> feedOnWorker(std::function<T()> work) {
    toolkit::Promise<T> promise;
    std::thread([promise, work = std::move(work)]() mutable {
        T value = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [promise, value]() mutable { promise.setValue(std::move(value)); },
            Qt::QueuedConnection);
    }).detach();
    return promise.future();
}

// Zero means the cycle goes on; another answer ends it. A cancelled transfer keeps its own code,
// while a network failure and a bad status share downloadFailed.
std::int64_t feedFailureOfTransfer(host::UpdateTransfer::Outcome outcome) {
    using Outcome = host::UpdateTransfer::Outcome;
    using Engine = host::FeedUpdateEngine;
    switch (outcome) {
    case Outcome::completed:
        return 0;
    case Outcome::untrustedOrigin:
        return Engine::untrustedOrigin;
    case Outcome::oversized:
        return Engine::oversizedDownload;
    case Outcome::truncated:
        return Engine::sizeMismatch;
    case Outcome::diskFull:
        return Engine::diskFull;
    case Outcome::writeFailed:
        return Engine::stagingFailed;
    case Outcome::cancelled:
        return host::UpdateEngineError::kInstallationCancelled;
    case Outcome::networkFailed:
    case Outcome::badStatus:
        break;
    }
    return Engine::downloadFailed;
}

std::int64_t feedFailureOfExtraction(host::SafeArchiveExtractor::Outcome outcome) {
    using Outcome = host::SafeArchiveExtractor::Outcome;
    using Engine = host::FeedUpdateEngine;
    switch (outcome) {
    case Outcome::extracted:
        return 0;
    case Outcome::unsafeEntry:
        return Engine::unsafeArchive;
    case Outcome::tooLarge:
    case Outcome::tooManyEntries:
        return Engine::unpackedTooLarge;
    case Outcome::malformed:
        return Engine::archiveMalformed;
    case Outcome::diskFull:
        return Engine::diskFull;
    case Outcome::writeFailed:
        break;
    }
    return Engine::stagingFailed;
}

} // namespace

namespace host {

FeedUpdateEngine::FeedUpdateEngine(UpdateEngineDelegate& delegate, Setup setup)
    : m_delegate(delegate)
    , m_setup(std::move(setup)) {}

// The transfer goes first, so its sink is not fed while the staging folder is removed. A folder in
// m_handedOver is left in place, because the helper works from it.
FeedUpdateEngine::~FeedUpdateEngine() {
    m_transfer.reset();
    if (m_setup.userDriver) {
        m_setup.userDriver->dismiss();
    }
    removeStaging();
}

bool FeedUpdateEngine::start() {
    if (m_started) {
        return true;
    }
    const QFileInfo root(m_setup.installRoot);
    // The setup parts that later steps call without a null check are tested here.
    // requestTermination may be empty, as install tests it itself. A failed start leaves m_started
    // false and can be tried again.
    if (m_setup.installRoot.isEmpty() || !root.isDir() ||
        m_setup.publicKey.size() != UpdateSignature::kPublicKeyBytes || !m_setup.trustedUrl ||
        !m_setup.files || !m_setup.userDriver || !m_setup.helper) {
        return false;
    }
    m_started = true;
    return true;
}

void FeedUpdateEngine::checkForUpdatesUserInitiated() {
    if (!m_started) {
        return;
    }
    if (m_cycleRunning) {
        // One cycle at a time: a second check shows the running one.
        m_setup.userDriver->bringToFront();
        return;
    }
    m_cycleRunning = true;
    QCoro::connect(runCycle(), this, [] {});
}

QCoro::Task<> FeedUpdateEngine::runCycle() {
    QPointer<FeedUpdateEngine> guard(this);
    // Stands if runSteps throws, since the catch block assigns nothing.
    std::int64_t code = stagingFailed;
    try {
        code = co_await runSteps();
    } catch (...) {
        // Nothing in the steps throws on purpose; whatever did ends the cycle as a failure.
    }
    // The guard comes first: with the engine gone no member may be touched, not even to clean up.
    if (!guard || code == kEngineGone) {
        co_return;
    }
    m_transfer.reset();
    // After kInstalling the staged tree is still needed: install has handed it over, or a
    // postponed install will use it and clear m_cycleRunning itself.
    if (code != kInstalling) {
        m_setup.userDriver->dismiss();
        removeStaging();
        m_cycleRunning = false;
    }
    std::optional<UpdateEngineError> error;
    // Declining an offer or reaching installation reports no error; finding no update does report
    // one, with kNoUpdateFound.
    if (code != kInstalling && code != kFinished) {
        error = UpdateEngineError{UpdateEngineError::kEngineDomain, code};
        qCWarning(log::updater).noquote()
            << QStringLiteral("FeedUpdateEngine: Cycle ended with code %1").arg(code);
    }
    m_delegate.didFinishUpdateCycle(error);
}

// Each step answers the code that ends the cycle: a failure, kFinished (the user said not
// now), kInstalling, or kEngineGone when the engine went away while it waited.
QCoro::Task<std::int64_t> FeedUpdateEngine::runSteps() {
    QPointer<FeedUpdateEngine> guard(this);
    // A result that tests true is the refusal, not the permission.
    if (m_delegate.mayCheckForUpdates()) {
        co_return checkRefused;
    }
    const std::optional<QString> feedText = m_delegate.feedURL();
    const QUrl feedUrl = feedText ? QUrl(*feedText, QUrl::StrictMode) : QUrl();
    if (!feedUrl.isValid() || !m_setup.trustedUrl(feedUrl)) {
        co_return untrustedOrigin;
    }
    QByteArray document;
    const std::int64_t fetched = co_await fetchFeed(feedUrl, document);
    if (!guard) {
        co_return kEngineGone;
    }
    if (fetched != 0) {
        co_return fetched;
    }
    // Checked before parsing, and parse sees only the body returned here, so a document that fails
    // the check never reaches the parser.
    const std::optional<QByteArray> body =
        UpdateFeedReader::signedBody(document, m_setup.publicKey);
    if (!body) {
        co_return feedSignatureInvalid;
    }
    std::optional<std::vector<UpdateFeedItem>> items = UpdateFeedReader::parse(*body);
    if (!items) {
        co_return feedMalformed;
    }
    // The newest build first; the first one the delegate accepts is offered.
    std::stable_sort(items->begin(), items->end(), [](const auto& a, const auto& b) {
        return AppIdentityChannel::parseBuild(a.release.buildVersion) >
               AppIdentityChannel::parseBuild(b.release.buildVersion);
    });
    // With builds 12, 15 and 15 the sort gives 15, 15, 12, the equal ones in feed order; if the
    // delegate refuses both, 12 is tried next. An item needs a download address, because
    // downloadArchive dereferences it unchecked. A value from vetRelease means refusal.
    const auto chosen = std::find_if(items->begin(), items->end(), [this](const auto& item) {
        return item.release.downloadUrl && !m_delegate.vetRelease(item.release).has_value();
    });
    if (chosen == items->end()) {
        co_return UpdateEngineError::kNoUpdateFound;
    }
    const UpdateFeedItem item = *chosen;
    m_delegate.didFindValidUpdate();
    toolkit::Promise<bool> wanted;
    m_setup.userDriver->showUpdateFound(item, [wanted](bool yes) mutable { wanted.setValue(yes); });
    const bool download = co_await wanted.future();
    if (!guard) {
        co_return kEngineGone;
    }
    if (!download) {
        co_return kFinished;
    }

    m_delegate.willDownloadUpdate();
    // For an installRoot of /opt/app the staging folder is created in /opt, beside the installed
    // tree and not inside it.
    const QString parent = QFileInfo(m_setup.installRoot).absolutePath();
    const std::optional<QString> staging = m_setup.files->createFolder(parent, kStagingPrefix);
    if (!staging) {
        co_return stagingFailed;
    }
    m_staging = *staging;
    const QString archive = QDir(m_staging).filePath(QStringLiteral("update.archive"));
    const std::int64_t downloaded = co_await downloadArchive(item, archive);
    if (!guard) {
        co_return kEngineGone;
    }
    if (downloaded != 0) {
        co_return downloaded;
    }

    m_delegate.willExtractUpdate();
    m_setup.userDriver->showVerifying();
    const QString tree = QDir(m_staging).filePath(QStringLiteral("tree"));
    const std::int64_t unpacked = co_await unpackArchive(item, archive, tree);
    if (!guard) {
        co_return kEngineGone;
    }
    if (unpacked != 0) {
        co_return unpacked;
    }
    m_delegate.didExtractUpdate();

    toolkit::Promise<bool> confirmed;
    m_setup.userDriver->showReadyToInstall(
        [confirmed](bool yes) mutable { confirmed.setValue(yes); });
    const bool installNow = co_await confirmed.future();
    if (!guard) {
        co_return kEngineGone;
    }
    if (!installNow) {
        co_return kFinished;
    }
    m_setup.userDriver->dismiss();
    m_delegate.willInstallUpdate();
    // A delegate that postpones can call this later; guard makes it do nothing once the engine is
    // gone. Until install runs, m_cycleRunning stays true, so a new check only brings the running
    // cycle to the front.
    const bool postponed = m_delegate.shouldPostponeRelaunch([guard] {
        if (guard) {
            guard->install();
        }
    });
    if (!postponed && !install()) {
        co_return helperUnavailable;
    }
    co_return kInstalling;
}

QCoro::Task<std::int64_t> FeedUpdateEngine::fetchFeed(const QUrl& url, QByteArray& document) {
    UpdateTransfer::Request request{url, UpdateFeedReader::kLargestFeed, false, m_setup.trustedUrl,
                                    m_setup.inactivity};
    // The reference stays valid because the document lives in the frame of runSteps, which waits
    // for this call.
    UpdateTransfer::Sink sink = [&document](const char* data, qint64 size) {
        document.append(data, size);
        return 0;
    };
    const UpdateTransfer::Outcome outcome =
        co_await runTransfer(std::move(request), std::move(sink), 0);
    switch (outcome) {
    case UpdateTransfer::Outcome::completed:
        co_return 0;
    case UpdateTransfer::Outcome::untrustedOrigin:
        co_return untrustedOrigin;
    // Unlike in feedFailureOfTransfer, an oversized feed counts as malformed.
    case UpdateTransfer::Outcome::oversized:
        co_return feedMalformed;
    default:
        co_return feedUnavailable;
    }
}

QCoro::Task<std::int64_t> FeedUpdateEngine::downloadArchive(const UpdateFeedItem& item,
                                                            const QString& path) {
    std::shared_ptr<StagingFile> file = m_setup.files->createFile(path);
    if (!file) {
        co_return stagingFailed;
    }
    // Looks up m_transfer at the moment of cancelling, so a request after the transfer was dropped
    // does nothing. A cancelled transfer ends the cycle through its outcome, like a failed one.
    m_setup.userDriver->showDownloading([this] {
        if (m_transfer) {
            m_transfer->cancel();
        }
    });
    const std::uint64_t expected = item.release.contentLength;
    UpdateTransfer::Request request{*item.release.downloadUrl, expected, true, m_setup.trustedUrl,
                                    m_setup.inactivity};
    UpdateTransfer::Sink sink = [file](const char* data, qint64 size) {
        return file->write(data, size);
    };
    const UpdateTransfer::Outcome outcome =
        co_await runTransfer(std::move(request), std::move(sink), expected);
    if (const std::int64_t failure = feedFailureOfTransfer(outcome)) {
        co_return failure;
    }
    // A completed transfer is not enough, as finishing the file can still fail. A full disk and a
    // spent quota both become diskFull.
    if (const int error = file->finish()) {
        co_return error == ENOSPC || error == EDQUOT ? diskFull : stagingFailed;
    }
    co_return 0;
}

QCoro::Task<std::int64_t> FeedUpdateEngine::unpackArchive(const UpdateFeedItem& item,
                                                          const QString& archive,
                                                          const QString& tree) {
    // mkdir fails when the folder exists, so unpacking starts in a new, empty one.
    if (!QDir().mkdir(tree)) {
        co_return stagingFailed;
    }
    // Both read the whole archive: off the main thread.
    const QByteArray signature = item.archiveSignature;
    const QByteArray key = m_setup.publicKey;
    const std::uint64_t cap = m_setup.largestUnpacked;
    // Holds copies alone, since the thread may outlast the engine. The signature is checked first,
    // so an archive that fails it is not unpacked.
    std::function<std::int64_t()> work = [=]() -> std::int64_t {
        if (!UpdateSignature::verifyFile(archive, signature, key)) {
            return archiveSignatureInvalid;
        }
        const auto result = SafeArchiveExtractor::extract(archive, tree, cap);
        return feedFailureOfExtraction(result.outcome);
    };
    const std::int64_t failure = co_await feedOnWorker<std::int64_t>(std::move(work));
    if (failure != 0) {
        co_return failure;
    }
    const QFileInfo program(QDir(tree).filePath(QStringLiteral("bin/orvanta")));
    // isFile follows links, so a link to a regular file passes it and needs the separate isSymLink
    // test.
    if (!program.isFile() || program.isSymLink() || !program.isExecutable()) {
        co_return incompleteUpdate;
    }
    // The archive is not needed any more; the space may be.
    QFile::remove(archive);
    co_return 0;
}

QCoro::Task<UpdateTransfer::Outcome> FeedUpdateEngine::runTransfer(UpdateTransfer::Request request,
                                                                   UpdateTransfer::Sink sink,
                                                                   std::uint64_t expected) {
    toolkit::Promise<UpdateTransfer::Outcome> done;
    // Replaces the previous transfer: the feed's is destroyed when the archive's is set up. The
    // signals are connected before start, so an early finish is not missed.
    m_transfer = std::make_unique<UpdateTransfer>(m_network, std::move(request), std::move(sink));
    // Queued: the cycle goes on (and drops this transfer) outside the transfer's own signal.
    connect(
        m_transfer.get(), &UpdateTransfer::finished, this,
        [done](UpdateTransfer::Outcome outcome) mutable { done.setValue(outcome); },
        Qt::QueuedConnection);
    // The feed passes 0 and so shows no progress; the archive passes its announced length.
    if (expected > 0) {
        connect(m_transfer.get(), &UpdateTransfer::progress, this,
                [this](std::uint64_t received, std::uint64_t total) {
                    m_setup.userDriver->showDownloadProgress(received, total);
                    m_delegate.didReceiveUpdateData(received, total);
                });
    }
    m_transfer->start();
    const UpdateTransfer::Outcome outcome = co_await done.future();
    co_return outcome;
}

bool FeedUpdateEngine::install() {
    const QString tree = QDir(m_staging).filePath(QStringLiteral("tree"));
    if (m_staging.isEmpty() ||
        !m_setup.helper->launch({m_setup.processId, m_setup.installRoot, tree})) {
        qCWarning(log::updater) << "FeedUpdateEngine: The update helper did not start";
        removeStaging();
        m_cycleRunning = false;
        m_delegate.didAbort(UpdateEngineError{UpdateEngineError::kEngineDomain, helperUnavailable});
        return false;
    }
    // The staged copy is the helper's now; should the program not end after all, a later
    // check starts afresh.
    m_handedOver = std::exchange(m_staging, QString());
    m_cycleRunning = false;
    qCInfo(log::updater) << "FeedUpdateEngine: Update helper waits; asking the program to end";
    if (m_setup.requestTermination) {
        m_setup.requestTermination();
    }
    return true;
}

bool FeedUpdateEngine::stopPendingInstallation() {
    if (m_handedOver.isEmpty()) {
        return true;
    }
    if (!m_setup.helper->stop()) {
        // m_handedOver is kept, so a later call can try again and the folder stays while the
        // helper may still use it.
        return false;
    }
    // The helper ended before this program did, so it changed nothing: its copy can go.
    qCInfo(log::updater) << "FeedUpdateEngine: Update helper stopped; the staged copy is dropped";
    m_setup.files->removeFolder(std::exchange(m_handedOver, QString()));
    return true;
}

void FeedUpdateEngine::removeStaging() {
    if (!m_staging.isEmpty()) {
        // The path is cleared as it is passed on, so a second call, such as the destructor's after
        // a finished cycle, does nothing.
        m_setup.files->removeFolder(std::exchange(m_staging, QString()));
    }
}

} // namespace host
