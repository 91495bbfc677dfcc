#include "host/platform/PosixFileSystemProbe.h"

#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace host {

std::optional<bool> PosixFileSystemProbe::isReadOnlyVolume(const QString& path) {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return (info.f_flag & ST_RDONLY) != 0;
}

std::optional<QString> PosixFileSystemProbe::resolvedPath(const QString& path) {
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

QString PosixFileSystemProbe::homeDirectory() {
    // $HOME first, as every other program of the session (and the per-user install under
    // it) sees the home folder; the password database when it is not set.
    const QString home = QFile::decodeName(qgetenv("HOME"));
    if (home.startsWith(QLatin1Char('/'))) {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        return QFile::decodeName(found->pw_dir);
    }
    return QString();
}

bool PosixFileSystemProbe::fileExists(const QString& path) {
    return QFileInfo::exists(path);
}

bool PosixFileSystemProbe::isWritableFolder(const QString& path) {
    // The effective ids decide, as for the writes an installation makes.
    return ::eaccess(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

} // namespace host
