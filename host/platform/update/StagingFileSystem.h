#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace host {

// A file being written into the staging folder.
class StagingFile {
public:
    virtual ~StagingFile() = default;
    // 0 when every byte was written, else the system's error number (ENOSPC: disk full).
    virtual int write(const char* data, qint64 size) = 0;
    // Flushes to disk; 0 or the error number.
    virtual int finish() = 0;
};

// The file-system steps of an update that can fail on a real disk, behind one seam so tests
// can fill the disk or refuse the folder.
class StagingFileSystem {
public:
    virtual ~StagingFileSystem() = default;
    // A new private folder inside `parent` named after `prefix`; none when it cannot be made.
    virtual std::optional<QString> createFolder(const QString& parent, const QString& prefix) = 0;
    // Creates `path` (it must not exist yet); none when it cannot be made.
    virtual std::unique_ptr<StagingFile> createFile(const QString& path) = 0;
    // Removes the folder and everything in it, links not followed.
    virtual void removeFolder(const QString& path) = 0;
};

// The real disk.
class PosixStagingFileSystem final : public StagingFileSystem {
public:
    std::optional<QString> createFolder(const QString& parent, const QString& prefix) override;
    std::unique_ptr<StagingFile> createFile(const QString& path) override;
    void removeFolder(const QString& path) override;
};

} // namespace host
