/*
 * Does the staging work with POSIX calls: a private folder is made, files are created in it and
 * written through a descriptor, and the folder is removed as a whole. A file should be written,
 * then finished; its destructor closes the descriptor if finish did not.
 */
#include "host/platform/update/StagingFileSystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

class PosixStagingFile final : public host::StagingFile {
public:
    explicit PosixStagingFile(int fd)
        : m_fd(fd) {}
    ~PosixStagingFile() override {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

    // Loops because a write may take fewer bytes than asked; a call interrupted by a signal is
    // repeated.
    int write(const char* data, qint64 size) override {
        while (size > 0) {
            const ssize_t written = ::write(m_fd, data, static_cast<std::size_t>(size));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            data += written;
            size -= written;
        }
        return 0;
    }

    int finish() override {
        if (::fsync(m_fd) != 0) {
            return errno;
        }
        // Given up before closing, so the destructor cannot close the same number twice, even when
        // close reports an error. If fsync fails, the destructor still closes it.
        const int fd = std::exchange(m_fd, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

} // namespace

namespace host {

std::optional<QString> PosixStagingFileSystem::createFolder(const QString& parent,
                                                            const QString& prefix) {
    QByteArray pattern =
        QFile::encodeName(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")));
    // mkdtemp replaces the X characters in place, so pattern then holds the real name; the folder
    // is open to its owner alone.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    return QFile::decodeName(pattern);
}

std::unique_ptr<StagingFile> PosixStagingFileSystem::createFile(const QString& path) {
    // O_EXCL makes an existing file, or a link of that name, an error instead of reusing it.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<PosixStagingFile>(fd);
}

void PosixStagingFileSystem::removeFolder(const QString& path) {
    // Removal reports nothing, so a caller cannot tell whether something was left behind.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                ignored);
}

} // namespace host
