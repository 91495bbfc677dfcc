#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

// A file-system operation of the launch journal failed.
class LaunchJournalIoError : public std::runtime_error {
public:
    explicit LaunchJournalIoError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// The file operations the launch journal needs, behind one seam so that tests can make any
// of them fail (permission bits prove nothing when tests run as root). Every call is
// synchronous on the calling thread and throws LaunchJournalIoError on failure.
class LaunchJournalFileSystem {
public:
    // Held while a journal transaction runs; releasing it (destruction) unlocks and closes.
    class Lock {
    public:
        virtual ~Lock() = default;
    };

    virtual ~LaunchJournalFileSystem() = default;

    virtual void createDirectories(const QString& path) = 0;
    // Opens `path` for appending (creating it) and takes an exclusive lock on that open file
    // description without waiting; throws when another holder has it, in this process or not.
    virtual std::unique_ptr<Lock> lockExclusive(const QString& path) = 0;
    // Nothing when the file does not exist.
    virtual std::optional<QByteArray> readFile(const QString& path) = 0;
    // Replaces the file's content and flushes it to disk before answering.
    virtual void writeFileSynced(const QString& path, const QByteArray& content) = 0;
    // Atomically moves `from` over `to`.
    virtual void rename(const QString& from, const QString& to) = 0;
    // Names of the regular files directly inside `directory`; empty when it is missing.
    virtual QStringList listPlainFiles(const QString& directory) = 0;
};
