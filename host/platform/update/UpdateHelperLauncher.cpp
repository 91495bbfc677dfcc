#include "host/platform/update/UpdateHelperLauncher.h"

#include <QProcess>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// How long a stopped helper is given to end.
constexpr int kStopBoundMs = 5'000;

} // namespace

namespace host {

ProcessUpdateHelperLauncher::~ProcessUpdateHelperLauncher() {
    // The helper goes on waiting for this process; only the handle on it is let go.
    if (m_helper >= 0) {
        ::close(m_helper);
    }
}

bool ProcessUpdateHelperLauncher::launch(const Request& request) {
    QProcess process;
    process.setProgram(m_helperPath);
    process.setArguments({QStringLiteral("--wait-pid"), QString::number(request.processId),
                          QStringLiteral("--install"), request.installRoot,
                          QStringLiteral("--staged"), request.stagedTree});
    process.setWorkingDirectory(QStringLiteral("/"));
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        return false;
    }
    if (m_helper >= 0) {
        ::close(m_helper);
    }
    // A process handle, so a stop can never reach another process that took over the id. The
    // helper waits for this process, so it is still there to be opened.
    m_helper = static_cast<int>(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    m_waiting = true;
    return true;
}

bool ProcessUpdateHelperLauncher::stop() {
    if (!m_waiting) {
        return true;
    }
    // Without a handle there is no safe way to reach it.
    if (m_helper < 0) {
        return false;
    }
    if (::syscall(SYS_pidfd_send_signal, m_helper, SIGTERM, nullptr, 0) != 0 && errno != ESRCH) {
        return false;
    }
    pollfd ended{m_helper, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&ended, 1, kStopBoundMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        return false;
    }
    ::close(m_helper);
    m_helper = -1;
    m_waiting = false;
    return true;
}

} // namespace host
