/*
 * Puts a check for a scripted fault in front of each real file operation. When the check throws,
 * the real operation does not run, so the disk stays as it was.
 */
#include "tests/app/services/launch/ScriptedJournalFileSystem.h"

void ScriptedJournalFileSystem::maybeFail(Operation operation, const QString& path) const {
    // The path test is a substring match: "state.json" also hits "state.json.tmp". No caller
    // passes Operation::none, so the default setting fails nothing.
    if (operation == failing && path.contains(failingPath)) {
        throw LaunchJournalIoError(QStringLiteral("Injected failure: ") + path);
    }
}

void ScriptedJournalFileSystem::createDirectories(const QString& path) {
    maybeFail(Operation::createDirectories, path);
    PosixLaunchJournalFileSystem::createDirectories(path);
}

std::unique_ptr<LaunchJournalFileSystem::Lock>
ScriptedJournalFileSystem::lockExclusive(const QString& path) {
    maybeFail(Operation::lock, path);
    return PosixLaunchJournalFileSystem::lockExclusive(path);
}

std::optional<QByteArray> ScriptedJournalFileSystem::readFile(const QString& path) {
    maybeFail(Operation::read, path);
    return PosixLaunchJournalFileSystem::readFile(path);
}

void ScriptedJournalFileSystem::writeFileSynced(const QString& path, const QByteArray& content) {
    maybeFail(Operation::write, path);
    PosixLaunchJournalFileSystem::writeFileSynced(path, content);
    // Reached only when the real write returned, so failed writes are not counted.
    ++writes;
    if (afterWrite) {
        afterWrite(path);
    }
}

void ScriptedJournalFileSystem::rename(const QString& from, const QString& to) {
    // The fault is matched against the source path, not the destination.
    maybeFail(Operation::rename, from);
    PosixLaunchJournalFileSystem::rename(from, to);
}

QStringList ScriptedJournalFileSystem::listPlainFiles(const QString& directory) {
    maybeFail(Operation::list, directory);
    return PosixLaunchJournalFileSystem::listPlainFiles(directory);
}
