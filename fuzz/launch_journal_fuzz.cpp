// The launch journal's state file, read by every journal step of a start: whether consent is
// on, the launch observed, the pending events uploaded, consent given and taken back. The files
// live in memory; the state file holds the input.
#include "app/services/launch/DirectLaunchJournal.h"
#include "app/services/launch/FileLaunchJournalStorage.h"
#include "app/services/launch/LaunchJournalFileSystem.h"
#include "fuzz/FuzzSupport.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QHash>

namespace {

// Drives one DirectLaunchJournal through two observed launches, with consent switched on between
// them and off at the end. The map in this class replaces the disk and is rebuilt for each input,
// so no state leaks from one run to the next. Steps run through runQuietly may fail with
// LaunchJournalIoError; any other exception ends the run.
class MemoryJournalFiles final : public LaunchJournalFileSystem {
public:
    QHash<QString, QByteArray> files;

    void createDirectories(const QString&) override {}
    std::unique_ptr<Lock> lockExclusive(const QString&) override {
        return std::make_unique<Lock>();
    }
    std::optional<QByteArray> readFile(const QString& path) override {
        const auto it = files.constFind(path);
        // A missing file reads as nullopt, while an existing empty one reads as an empty array.
        // Empty fuzz input therefore means an empty state file, not an absent one.
        return it == files.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    void writeFileSynced(const QString& path, const QByteArray& content) override {
        files.insert(path, content);
    }
    void rename(const QString& from, const QString& to) override {
        files.insert(to, files.take(from));
    }
    QStringList listPlainFiles(const QString& directory) override {
        QStringList names;
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            // The added slash keeps a sibling such as "/journal2/x" from matching "/journal". The
            // name then starts after the folder and slash: for "/journal" that is position 9.
            if (it.key().startsWith(directory + QLatin1Char('/'))) {
                names.append(it.key().mid(directory.size() + 1));
            }
        }
        return names;
    }
};

// Both parameters are taken by value so that they live in the coroutine frame for as long as the
// task does. The outcome depends on what allowed() says when the upload runs.
QCoro::Task<LaunchUploadOutcome> upload(nlohmann::ordered_json event,
                                        DirectLaunchJournal::Allowed allowed) {
    (void)event.dump();
    co_return allowed() ? LaunchUploadOutcome::accepted : LaunchUploadOutcome::failed;
}

void runQuietly(const std::function<void()>& step) {
    try {
        step();
    } catch (const LaunchJournalIoError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString folder = QStringLiteral("/journal");
    auto files = std::make_shared<MemoryJournalFiles>();
    files->files.insert(folder + QLatin1Char('/') + FileLaunchJournalStorage::kStateFile,
                        fuzzsupport::bytes(data, size));
    DirectLaunchJournal::Dependencies deps;
    deps.storage = std::make_shared<FileLaunchJournalStorage>(folder, files);
    deps.uploader = &upload;
    // A fixed id keeps runs repeatable: the same input replays with the same ids.
    deps.newId = [] { return QStringLiteral("00000000-0000-4000-8000-000000000000"); };
    auto journal = std::make_shared<DirectLaunchJournal>(std::move(deps));

    runQuietly([&] { (void)journal->isEnabled(); });
    journal->observeReady({QStringLiteral("linux"), QStringLiteral("2.0.0"), 2});
    // settle pumps events until the flush is done, so the consent change below cannot overlap it.
    // A flush still unfinished after ten seconds aborts the run.
    fuzzsupport::settle(journal->flush());
    runQuietly([&] { journal->setConsent(true); });
    journal->observeReady({QStringLiteral("linux"), QStringLiteral("2.1.0"), 3});
    fuzzsupport::settle(journal->flush());
    runQuietly([&] { journal->setConsent(false); });
    return 0;
}
