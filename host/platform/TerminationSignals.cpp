/*
 * Carries a signal out of its handler and into the event loop through a non-blocking pipe. The
 * constructor publishes the pipe's ends in static variables, the handler writes one byte, and the
 * notifier calls drain, which emits terminationRequested for each byte read. blockUntilHandled and
 * the constructor use the same signal set, so what one blocks the other unblocks.
 */
#include "host/platform/TerminationSignals.h"

#include "toolkit/core/Errors.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler's only way out: the write end of the pipe of the one live instance.
volatile sig_atomic_t s_writeFd = -1;
int s_readFd = -1;

sigset_t terminationSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kSignals) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

extern "C" void onTerminationSignal(int signalNumber) {
    // write may change errno, and the interrupted code may be about to read its own value.
    const int savedErrno = errno;
    const int fd = s_writeFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

void TerminationSignals::blockUntilHandled() {
    const sigset_t set = terminationSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {
    if (s_writeFd >= 0) {
        throw toolkit::StateError(QStringLiteral("Termination signals are already handled"));
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw toolkit::StateError(QStringLiteral("Cannot create the signal pipe"));
    }
    s_readFd = fds[0];
    s_writeFd = fds[1];
    m_notifier = new QSocketNotifier(s_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    // Installed only after s_writeFd is set, so the first signal already finds the pipe.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    // A signal held back since start now reaches the handler.
    const sigset_t set = terminationSignalSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // Default handling comes back before the pipe goes away, so a later signal does not run the
    // handler against a closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kSignals) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    const int writeFd = s_writeFd;
    s_writeFd = -1;
    // The notifier must go before the descriptor it watches is closed.
    delete m_notifier;
    ::close(writeFd);
    ::close(s_readFd);
    s_readFd = -1;
}

void TerminationSignals::drain() {
    unsigned char buffer[32];
    ssize_t count = 0;
    // Reads until the empty pipe makes read fail instead of wait.
    while ((count = ::read(s_readFd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            Q_EMIT terminationRequested(buffer[i]);
        }
    }
}
