/*
 * Compares a resolved bundle path with the system and per-user install folders.
 */
#include "host/InstallLocation.h"

#include "host/platform/FileSystemProbe.h"

#include <QDir>

namespace host {

bool InstallLocation::isExpected(FileSystemProbe& files, const QString& resolvedBundlePath) {
    if (resolvedBundlePath == kSystemInstallLocation) {
        return true;
    }
    const QString home = files.homeDirectory();
    // Without this return, an empty home would make "/.local/opt/orvanta" at the root count as
    // expected.
    if (home.isEmpty()) {
        return false;
    }
    const QString resolvedHome = files.resolvedPath(home).value_or(home);
    return resolvedBundlePath == QDir::cleanPath(resolvedHome) + kUserInstallSuffix;
}

} // namespace host
