/*
 * Carries out the journal's file operations with direct system calls, and with std::filesystem for
 * creating and listing directories. failJournalIo turns the error number of a failed call into a
 * LaunchJournalIoError. Descriptors are plain integers, so the error branches close them by hand;
 * only the locked one outlives its call, inside the FlockLock handed to the caller. A durable
 * replacement takes two calls in order: writeFileSynced on a temporary file, then rename over the
 * real one.
 */
#include "app/services/launch/PosixLaunchJournalFileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void failJournalIo(const char* what, const QString& path, int error) {
    throw LaunchJournalIoError(
        QStringLiteral("%1 %2: %3")
            .arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(error))));
}

// Owns the descriptor from lockExclusive. Destroying it ends the lock, so the caller must keep the
// object for as long as it needs exclusion.
class FlockLock : public LaunchJournalFileSystem::Lock {
public:
    explicit FlockLock(int fd)
        : m_fd(fd) {}
    ~FlockLock() override {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }

private:
    int m_fd;
};

// A rename changes the directory's entries, not the file's content, so the directory is what needs
// flushing. When it cannot be opened, the function returns without an error.
void syncDirectoryOf(const QString& path) {
    const QByteArray directory = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void PosixLaunchJournalFileSystem::createDirectories(const QString& path) {
    std::error_code error;
    // A directory that already exists is no error, so callers may ask for it before each use.
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error) {
        failJournalIo("Cannot create", path, error.value());
    }
}

std::unique_ptr<LaunchJournalFileSystem::Lock>
PosixLaunchJournalFileSystem::lockExclusive(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        failJournalIo("Cannot open", path, errno);
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the calling thread.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, so the cause is saved first; the later error branches do the
        // same.
        const int error = errno;
        ::close(fd);
        failJournalIo("Cannot lock", path, error);
    }
    return std::make_unique<FlockLock>(fd);
}

std::optional<QByteArray> PosixLaunchJournalFileSystem::readFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // Non-blocking, so that a FIFO in the state's place cannot stop the open itself.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        failJournalIo("Cannot open", path, errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        failJournalIo("Cannot read", path, error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        failJournalIo("Cannot read", path, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        // A FIFO, device or socket holds no state: it reads as an unusable state, which the
        // next write replaces.
        ::close(fd);
        return QByteArray();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QByteArray content;
    char buffer[8192];
    for (;;) {
        // A read may return fewer bytes than the buffer holds; only zero means the end. A
        // 10,000-byte file needs at least two reads with data before that zero.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            failJournalIo("Cannot read", path, error);
        }
        content.append(buffer, n);
    }
    ::close(fd);
    return content;
}

void PosixLaunchJournalFileSystem::writeFileSynced(const QString& path, const QByteArray& content) {
    const QByteArray name = QFile::encodeName(path);
    // O_TRUNC empties an existing file at open, so a failure further on leaves it incomplete. The
    // mode 0600 matters only when the file is created.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        failJournalIo("Cannot create", path, errno);
    }
    qsizetype written = 0;
    // write may take only part of the data. If it takes 4,096 of 10,000 bytes, the next round
    // starts at offset 4,096 with 5,904 left. Empty content skips the loop and leaves an empty
    // file.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            failJournalIo("Cannot write", path, error);
        }
        written += n;
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        failJournalIo("Cannot flush", path, error);
    }
    if (::close(fd) != 0) {
        failJournalIo("Cannot close", path, errno);
    }
}

void PosixLaunchJournalFileSystem::rename(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        failJournalIo("Cannot rename", from, errno);
    }
    // Makes the rename itself durable.
    syncDirectoryOf(to);
}

QStringList PosixLaunchJournalFileSystem::listPlainFiles(const QString& directory) {
    QStringList names;
    std::error_code error;
    const std::filesystem::path root(QFile::encodeName(directory).toStdString());
    std::filesystem::directory_iterator it(root, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory) {
            return names;
        }
        failJournalIo("Cannot list", directory, error.value());
    }
    for (const auto& entry : it) {
        std::error_code statusError;
        // symlink_status does not follow links, so a link to a regular file is left out, as are
        // subdirectories and entries whose type cannot be read.
        if (entry.symlink_status(statusError).type() == std::filesystem::file_type::regular &&
            !statusError) {
            names.append(QFile::decodeName(QByteArray::fromStdString(entry.path().filename())));
        }
    }
    // Directory order is unspecified; sorting gives callers the same list for the same files.
    names.sort();
    return names;
}
