#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace testsupport {

// Frees a reader stuck on a FIFO, so that a test of "never waits on a FIFO" fails instead of
// hanging: unless cancelled within `bound`, it opens the FIFO for writing (which lets a blocked
// open for reading return), writes some bytes (for a reader that opened it for writing too and
// waits in read) and closes it again. An empty path does nothing.
class FifoWriterAfter {
public:
    FifoWriterAfter(const QString& path, std::chrono::milliseconds bound) {
        if (path.isEmpty()) {
            return;
        }
        m_thread = std::thread([this, name = QFile::encodeName(path), bound] {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, bound, [this] { return m_cancelled; })) {
                return;
            }
            m_fired = true;
            lock.unlock();
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                const QByteArray junk(512, 'x');
                [[maybe_unused]] const auto written = ::write(fd, junk.constData(), junk.size());
                ::close(fd);
            }
        });
    }
    ~FifoWriterAfter() { cancel(); }
    FifoWriterAfter(const FifoWriterAfter&) = delete;
    FifoWriterAfter& operator=(const FifoWriterAfter&) = delete;

    // Stops the writer; true when it had already had to step in.
    bool cancel() {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    bool m_fired = false;
    std::thread m_thread;
};

} // namespace testsupport
