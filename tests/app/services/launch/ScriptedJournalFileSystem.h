#pragma once

#include "app/services/launch/PosixLaunchJournalFileSystem.h"

#include <functional>

// The real file operations with faults on demand: an operation named in `failing` whose path
// contains `failingPath` throws instead of running. `afterWrite` runs after every completed
// write (a test stops a child process there). Counts the writes.
class ScriptedJournalFileSystem : public PosixLaunchJournalFileSystem {
public:
    enum class Operation { none, createDirectories, lock, read, write, rename, list };

    Operation failing = Operation::none;
    QString failingPath;
    std::function<void(const QString& path)> afterWrite;
    int writes = 0;

    void createDirectories(const QString& path) override;
    std::unique_ptr<Lock> lockExclusive(const QString& path) override;
    std::optional<QByteArray> readFile(const QString& path) override;
    void writeFileSynced(const QString& path, const QByteArray& content) override;
    void rename(const QString& from, const QString& to) override;
    QStringList listPlainFiles(const QString& directory) override;

private:
    void maybeFail(Operation operation, const QString& path) const;
};
