/*
 * Answers file system questions from fields the test fills in, without touching the disk.
 */
#pragma once

#include "host/platform/FileSystemProbe.h"

#include <QMap>

namespace hosttest {

// Paths resolve through `links` (exact match) or to themselves.
class FakeFileSystemProbe final : public host::FileSystemProbe {
public:
    // An empty optional is passed on as it is, which lets a test play a volume whose state is
    // unknown.
    std::optional<bool> readOnly = false;
    QMap<QString, QString> links;
    QString home = QStringLiteral("/home/tester");
    // The two lists have opposite defaults: no file exists until listed here, while a folder is
    // writable until listed in `unwritable`.
    QStringList existing;
    QStringList unwritable;

    std::optional<bool> isReadOnlyVolume(const QString&) override { return readOnly; }
    std::optional<QString> resolvedPath(const QString& path) override {
        return links.value(path, path);
    }
    QString homeDirectory() override { return home; }
    bool fileExists(const QString& path) override { return existing.contains(path); }
    bool isWritableFolder(const QString& path) override { return !unwritable.contains(path); }
};

} // namespace hosttest
