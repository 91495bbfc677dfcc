/*
 * Keeps the journal state as one JSON object and changes it only inside transaction, which takes
 * the lock, reads, runs the body and writes back what differs. persistWithdrawal stands apart: it
 * adds a marker file without taking the lock, and the next transaction shows the marker names to
 * its body.
 */
#include "app/services/launch/FileLaunchJournalStorage.h"
#include "toolkit/core/BoundedJson.h"

#include <QDir>

FileLaunchJournalStorage::FileLaunchJournalStorage(QString folder,
                                                   std::shared_ptr<LaunchJournalFileSystem> files)
    : m_folder(QDir::cleanPath(QDir(folder).absolutePath()))
    , m_files(std::move(files)) {}

QString FileLaunchJournalStorage::path(const QString& name) const {
    return m_folder + QLatin1Char('/') + name;
}

// A state that cannot be used (not JSON, not an object, another format version) counts as
// empty and is replaced by the next write.
nlohmann::json FileLaunchJournalStorage::readState() {
    const auto content = m_files->readFile(path(kStateFile));
    if (!content) {
        return nlohmann::json::object();
    }
    nlohmann::json state = toolkit::BoundedJson::parse(content->toStdString());
    if (state.is_discarded() || !state.is_object() || !state.contains("journal_version") ||
        !state["journal_version"].is_number_integer() ||
        state["journal_version"].get<qint64>() != 1) {
        return nlohmann::json::object();
    }
    return state;
}

void FileLaunchJournalStorage::transaction(const Body& body) {
    m_files->createDirectories(m_folder);
    // The folder must exist before the lock file can be opened in it. The lock is held until this
    // function returns or throws.
    const auto lock = m_files->lockExclusive(path(kLockFile));
    nlohmann::json state = readState();
    // Taken before the markers go in and compared after they come out, so a body that only looks
    // at them causes no write.
    const std::string before = state.dump();
    nlohmann::json markers = nlohmann::json::array();
    for (const QString& name : m_files->listPlainFiles(path(kWithdrawals))) {
        markers.push_back(name.toStdString());
    }
    state[kMarkersKey] = std::move(markers);
    body(state);
    state.erase(kMarkersKey);
    if (state.dump() == before) {
        return;
    }
    // Without this number readState would treat the file as empty.
    state["journal_version"] = 1;
    m_files->writeFileSynced(path(kTempFile), QByteArray::fromStdString(state.dump()));
    m_files->rename(path(kTempFile), path(kStateFile));
}

void FileLaunchJournalStorage::persistWithdrawal(const QString& name) {
    const QString directory = path(kWithdrawals);
    m_files->createDirectories(directory);
    m_files->writeFileSynced(directory + QLatin1Char('/') + name, QByteArrayLiteral("withdrawn"));
}
