#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A listening TCP socket on 127.0.0.1 (port picked by the system) that hands over each
// accepted connection as a QTcpSocket. Accepting stops while the owner has no room, and after a
// failed accept (most likely no descriptor left) it waits `retryAfter` before trying again:
// the pending connection keeps the socket readable, so trying at once would spin. Defined in
// this header alone.
class LoopbackListener : public QObject {
    Q_OBJECT
public:
    explicit LoopbackListener(std::chrono::milliseconds retryAfter, QObject* parent = nullptr);
    ~LoopbackListener() override;

    bool listen();
    quint16 port() const { return m_port; }
    bool isListening() const { return m_fd >= 0; }
    // Stops listening; connections already handed over are the owner's.
    void close();

    // Whether the owner takes more connections now.
    void setRoom(bool room);
    bool isAccepting() const;
    int acceptAttempts() const { return m_attempts; }
    int acceptFailures() const { return m_failures; }

Q_SIGNALS:
    // A new connection, parented to this listener.
    void accepted(QTcpSocket* socket);

private:
    void acceptPending();
    void update();

    int m_fd = -1;
    quint16 m_port = 0;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_retry;
    bool m_room = true;
    bool m_backingOff = false;
    int m_attempts = 0;
    int m_failures = 0;
};

inline LoopbackListener::LoopbackListener(std::chrono::milliseconds retryAfter, QObject* parent)
    : QObject(parent) {
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryAfter);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        m_backingOff = false;
        update();
    });
}

inline LoopbackListener::~LoopbackListener() {
    close();
}

inline bool LoopbackListener::listen() {
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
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

inline void LoopbackListener::close() {
    m_retry.stop();
    m_backingOff = false;
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

inline void LoopbackListener::setRoom(bool room) {
    m_room = room;
    update();
}

inline bool LoopbackListener::isAccepting() const {
    return m_notifier != nullptr && m_notifier->isEnabled();
}

inline void LoopbackListener::update() {
    if (m_notifier != nullptr) {
        m_notifier->setEnabled(m_room && !m_backingOff);
    }
}

inline void LoopbackListener::acceptPending() {
    while (m_fd >= 0 && m_room && !m_backingOff) {
        ++m_attempts;
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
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
