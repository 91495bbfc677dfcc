/*
 * Builds the pieces of an update test and runs the real update engine against them. The
 * constructor installs version 1 and points the delegate at the loopback server; publish() puts a
 * feed and an archive for version 2 on that server; makeEngine() wires the engine to the recording
 * parts; runCycle() starts a check and waits for its end. The rig's one key pair signs what is
 * published and supplies the public key for checking, so a release counts as tampered only where a
 * test overrides a field.
 */
#include "tests/host/feed_update/FeedEngineRig.h"

#include "tests/support/CoroTest.h"
#include "tools/orvanta-sign/ReleaseSigner.h"

#include <cerrno>

namespace {

class FillingFile final : public host::StagingFile {
public:
    FillingFile(std::unique_ptr<host::StagingFile> file, qint64& room)
        : m_file(std::move(file))
        , m_room(room) {}
    int write(const char* data, qint64 size) override {
        // A write that does not fit is cut short, as on a disk that fills up: with room for 10
        // bytes, a write of 16 stores 10, sets the room to 0 and returns ENOSPC. A negative room
        // means no limit.
        if (m_room >= 0 && size > m_room) {
            m_file->write(data, m_room);
            m_room = 0;
            return ENOSPC;
        }
        if (m_room >= 0) {
            m_room -= size;
        }
        return m_file->write(data, size);
    }
    int finish() override { return m_file->finish(); }

private:
    std::unique_ptr<host::StagingFile> m_file;
    // Refers to the file system's own counter, so files share one allowance and must not outlive
    // that file system.
    qint64& m_room;
};

} // namespace

namespace feedtest {

std::unique_ptr<host::StagingFile> FillingFileSystem::createFile(const QString& path) {
    auto file = m_disk.createFile(path);
    if (!file) {
        return nullptr;
    }
    return std::make_unique<FillingFile>(std::move(file), room);
}

FeedEngineRig::FeedEngineRig() {
    writeFile(installRoot() + QStringLiteral("/bin/orvanta"), "version 1", true);
    const QString key = QString::fromLatin1(keys.publicKey.toBase64());
    nlohmann::json info = {{"CFBundleShortVersionString", "1.0.0"}, {"CFBundleVersion", "1"}};
    host::UpdateTrustChecks checks(host::UpdateTrustSettings{QStringLiteral("TEAMTEST01"),
                                                             QStringLiteral("127.0.0.1"), key,
                                                             true},
                                   host::BundleInfo(installRoot(), std::nullopt, info), nullptr,
                                   nullptr, QStringLiteral("2.36"));
    delegate = std::make_unique<RecordingDelegate>(std::move(checks));
    // The server picks its port when it is constructed, so this address can only be put together
    // at run time.
    delegate->feed = server.url(kFeedPath);
}

QByteArray FeedEngineRig::releaseArchive() {
    QTemporaryDir tree;
    writeFile(tree.path() + QStringLiteral("/orvanta/bin/orvanta"), "version 2", true);
    writeFile(tree.path() + QStringLiteral("/orvanta/share/orvanta/Info.json"), "{}");
    // The link target is relative to `bin`, so it still resolves inside the tree wherever the
    // archive is unpacked.
    QFile::link(QStringLiteral("../share/orvanta/Info.json"),
                tree.path() + QStringLiteral("/orvanta/bin/info"));
    // The archive lies beside the packed folder, not in it, so it cannot end up containing itself.
    const QString archive = tree.path() + QStringLiteral("/release.tar.gz");
    tools::ReleaseSigner::writeArchive(tree.path() + QStringLiteral("/orvanta"), archive);
    return readFile(archive);
}

void FeedEngineRig::publish(const Release& release) {
    QTemporaryDir scratch;
    const QString archivePath = scratch.path() + QStringLiteral("/a");
    writeFile(archivePath, release.archive);
    tools::ReleaseSigner::FeedRelease item;
    item.version = QStringLiteral("2.0.0");
    item.build = QStringLiteral("2");
    // A test can point the feed elsewhere, but the archive is still served at kArchivePath.
    item.url = release.url.isEmpty() ? server.url(kArchivePath) : release.url;
    item.size = release.announcedSize.value_or(std::uint64_t(release.archive.size()));
    item.signature = release.signature.value_or(signArchive(release.archive, keys.secretKey));
    QByteArray feed =
        tools::ReleaseSigner::buildFeed(item, release.feedKey.value_or(keys.secretKey));
    if (release.unsignedFeed) {
        // Cuts from the last comment opener onward and leaves the bytes before it as they were
        // signed.
        feed.truncate(feed.lastIndexOf("<!--"));
    }
    server.put(kFeedPath, {.body = feed});
    server.put(kArchivePath, {.body = release.archive});
}

void FeedEngineRig::makeEngine(std::uint64_t largestUnpacked) {
    host::FeedUpdateEngine::Setup setup;
    setup.installRoot = installRoot();
    setup.publicKey = keys.publicKey;
    setup.trustedUrl =
        [checks = host::UpdateTrustChecks(
             host::UpdateTrustSettings{QString(), QStringLiteral("127.0.0.1"), QString(), true},
             host::BundleInfo(), nullptr, nullptr, QString())](const QUrl& url) {
            return checks.trustedURL(url);
        };
    auto fileSystem = std::make_unique<FillingFileSystem>();
    // The raw pointer is taken before ownership moves into the setup, so the test can still reach
    // the part. The same goes for `driver` and `helper`, and a later makeEngine() points all three
    // at new objects.
    files = fileSystem.get();
    setup.files = std::move(fileSystem);
    auto userDriver = std::make_unique<ScriptedUserDriver>();
    driver = userDriver.get();
    setup.userDriver = std::move(userDriver);
    auto launcher = std::make_unique<RecordingHelper>();
    helper = launcher.get();
    setup.helper = std::move(launcher);
    setup.requestTermination = [this] { ++terminations; };
    setup.processId = 4242;
    setup.largestUnpacked = largestUnpacked;
    // Well below the 20 seconds runCycle() waits, so a stalled transfer can run into this limit
    // before the test gives up.
    setup.inactivity = std::chrono::milliseconds(5000);
    engine = std::make_unique<host::FeedUpdateEngine>(*delegate, std::move(setup));
}

bool FeedEngineRig::runCycle() {
    if (!engine) {
        makeEngine();
    }
    if (!engine->start()) {
        return false;
    }
    // Cleared before the check starts, or a second cycle would end at once on the first one's
    // result.
    delegate->finished = false;
    engine->checkForUpdatesUserInitiated();
    // True means that the cycle ended, not that the update succeeded; `finalError` tells how it
    // went.
    return testsupport::waitUntil([this] { return delegate->finished; }, std::chrono::seconds(20));
}

QStringList FeedEngineRig::stagingFolders() const {
    // Hidden entries are included so that leftovers are found even if the prefix starts with a
    // dot.
    return QDir(parent()).entryList({host::FeedUpdateEngine::kStagingPrefix + QStringLiteral("*")},
                                    QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

bool FeedEngineRig::installUntouched() const {
    // The one entry expected at the top is `bin`, so anything unpacked next to it counts as a
    // change.
    return readFile(installRoot() + QStringLiteral("/bin/orvanta")) == "version 1" &&
           QDir(installRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() == 1;
}

} // namespace feedtest
