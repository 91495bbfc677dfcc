/*
 * Accepts TCP connections on the loopback address, driven by a read notifier on the listening
 * descriptor. listen() creates both, acceptPending() drains the queue and emits each socket, and
 * update() switches the notifier by two flags: room, set by the owner, and back-off, cleared by
 * the retry timer. A change to either flag takes effect on the notifier once update() runs.
 */
#include "app/services/google_auth/LoopbackListener.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

LoopbackListener::LoopbackListener(std::chrono::milliseconds retryAfter, QObject* parent)
    : QObject(parent) {
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryAfter);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        m_backingOff = false;
        update();
    });
}

LoopbackListener::~LoopbackListener() {
    close();
}

bool LoopbackListener::listen() {
    // A repeated call replaces the earlier socket and ends its back-off.
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed sin_port asks for a free port, so getsockname() must follow bind() to learn which
    // one was given.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_port = ntohs(address.sin_port);
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LoopbackListener::acceptPending);
    update();
    return true;
}

void LoopbackListener::close() {
    m_retry.stop();
    m_backingOff = false;
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void LoopbackListener::setRoom(bool room) {
    m_room = room;
    update();
}

bool LoopbackListener::isAccepting() const {
    return m_notifier != nullptr && m_notifier->isEnabled();
}

void LoopbackListener::update() {
    if (m_notifier != nullptr) {
        m_notifier->setEnabled(m_room && !m_backingOff);
    }
}

void LoopbackListener::acceptPending() {
    // Tested again for each connection because a handler of accepted() may call setRoom(false):
    // with 3 queued and room for 1, 2 stay queued.
    while (m_fd >= 0 && m_room && !m_backingOff) {
        ++m_attempts;
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            // EAGAIN means the queue is drained, the normal way out.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // No descriptor or memory left: the connection stays queued until later.
                ++m_failures;
                m_backingOff = true;
                m_retry.start();
            }
            break;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        Q_EMIT accepted(socket);
    }
    update();
}
