#pragma once

#include "app/services/launch/LaunchJournalFileSystem.h"

// The launch journal's files on a POSIX file system. The lock is flock(2), which belongs to
// the open file description: a second open of the same file conflicts with it even in this
// process, and closing some other descriptor of the file does not drop it.
class PosixLaunchJournalFileSystem : public LaunchJournalFileSystem {
public:
    void createDirectories(const QString& path) override;
    std::unique_ptr<Lock> lockExclusive(const QString& path) override;
    std::optional<QByteArray> readFile(const QString& path) override;
    void writeFileSynced(const QString& path, const QByteArray& content) override;
    void rename(const QString& from, const QString& to) override;
    QStringList listPlainFiles(const QString& directory) override;
};
