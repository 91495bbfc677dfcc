#pragma once

#include <QString>

#include <optional>

namespace host {

// The few file-system facts the host reports about its own installation.
class FileSystemProbe {
public:
    virtual ~FileSystemProbe() = default;

    // Whether the volume holding `path` is mounted read-only; none when it cannot be told.
    virtual std::optional<bool> isReadOnlyVolume(const QString& path) = 0;
    // `path` with every symbolic link resolved and no "." or ".." left; none when it does not
    // resolve.
    virtual std::optional<QString> resolvedPath(const QString& path) = 0;
    // The current user's home folder as the system reports it.
    virtual QString homeDirectory() = 0;
    virtual bool fileExists(const QString& path) = 0;
    // Whether this process may create and replace entries in the folder `path`.
    virtual bool isWritableFolder(const QString& path) = 0;
};

} // namespace host
