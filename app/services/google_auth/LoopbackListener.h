#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QSocketNotifier;
class QTcpSocket;

// A listening TCP socket on 127.0.0.1 (port picked by the system) that hands over each
// accepted connection as a QTcpSocket. Accepting stops while the owner has no room, and after a
// failed accept (most likely no descriptor left) it waits `retryAfter` before trying again:
// the pending connection keeps the socket readable, so trying at once would spin.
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
