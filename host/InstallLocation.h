#pragma once

#include <QString>

namespace host {

class FileSystemProbe;

// Where an installed copy is expected: /opt/orvanta, or ~/.local/opt/orvanta with the home
// folder resolved too, so a copy under a linked /home still counts.
class InstallLocation {
public:
    static inline const QString kSystemInstallLocation = QStringLiteral("/opt/orvanta");
    static inline const QString kUserInstallSuffix = QStringLiteral("/.local/opt/orvanta");

    // `resolvedBundlePath` has every link resolved already; the comparison is exact.
    static bool isExpected(FileSystemProbe& files, const QString& resolvedBundlePath);
};

} // namespace host
