/*
 * Classifies a path and reads whole files through POSIX calls. kindOf looks at the path alone,
 * while read opens first and then checks the open descriptor, so it does not depend on an earlier
 * kindOf call. Failures in read leave through refuseRead, which fills the optional reason and
 * returns nothing.
 */
#include "toolkit/core/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace toolkit {

namespace {

std::optional<QByteArray> refuseRead(QString* error, const QString& reason) {
    if (error) {
        *error = reason;
    }
    return std::nullopt;
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

RegularFile::Kind RegularFile::kindOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist. Other
        // failures, such as a denied permission, do not prove absence and count as other.
        return errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::other;
    }
    return S_ISREG(info.st_mode) ? Kind::regular : Kind::other;
}

std::optional<QByteArray> RegularFile::read(const QString& path, QString* error) {
    // Non-blocking, so that a FIFO put in the file's place cannot stop the open itself.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return refuseRead(error, systemError(errno));
    }
    struct stat info {};
    // Checking the descriptor instead of the path ties the check to the very file that is read,
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuseRead(error, QStringLiteral("not a regular file"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QByteArray content;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved before close, which may overwrite errno.
            const int code = errno;
            ::close(fd);
            return refuseRead(error, systemError(code));
        }
        content.append(buffer, n);
    }
    ::close(fd);
    return content;
}

} // namespace toolkit
