/*
 * Declares the file-system probe for POSIX systems; it has no data members, so each call asks the
 * system afresh.
 */
#pragma once

#include "host/platform/FileSystemProbe.h"

namespace host {

class PosixFileSystemProbe final : public FileSystemProbe {
public:
    std::optional<bool> isReadOnlyVolume(const QString& path) override;
    std::optional<QString> resolvedPath(const QString& path) override;
    QString homeDirectory() override;
    bool fileExists(const QString& path) override;
    bool isWritableFolder(const QString& path) override;
};

} // namespace host
