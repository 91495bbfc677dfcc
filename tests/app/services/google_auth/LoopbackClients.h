#pragma once

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace loopbacktest {

// Plain client sockets to a loopback port, outside Qt, so the test decides how many
// descriptors they take and when each one closes.
class LoopbackClients {
public:
    explicit LoopbackClients(quint16 port)
        : m_port(port) {}
    ~LoopbackClients() {
        for (const int fd : m_fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    LoopbackClients(const LoopbackClients&) = delete;
    LoopbackClients& operator=(const LoopbackClients&) = delete;

    // Starts one connection; -1 (with errno) when no socket could be made.
    int open() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return -1;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        m_fds.push_back(fd);
        return int(m_fds.size()) - 1;
    }
    int size() const { return int(m_fds.size()); }
    void close(int index) {
        ::close(m_fds[std::size_t(index)]);
        m_fds[std::size_t(index)] = -1;
    }
    bool send(int index, const QByteArray& bytes) {
        return ::send(m_fds[std::size_t(index)], bytes.constData(), std::size_t(bytes.size()),
                      MSG_NOSIGNAL) == bytes.size();
    }
    // What the server sent so far on that connection.
    QByteArray received(int index) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fds[std::size_t(index)], buffer, sizeof buffer, 0);
            if (got <= 0) {
                // Not connected yet is not an end.
                m_ended[index] =
                    got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN);
                break;
            }
            m_received[index].append(buffer, got);
        }
        return m_received[index];
    }
    // Whether the server closed that connection (after whatever it sent).
    bool ended(int index) {
        received(index);
        return m_ended[index];
    }

private:
    quint16 m_port;
    std::vector<int> m_fds;
    std::map<int, QByteArray> m_received;
    std::map<int, bool> m_ended;
};

} // namespace loopbacktest
