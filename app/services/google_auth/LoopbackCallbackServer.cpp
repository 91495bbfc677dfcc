#include "app/services/google_auth/LoopbackCallbackServer.h"

#include "app/services/google_auth/LoopbackListener.h"

#include <QTcpSocket>
#include <QTimer>

LoopbackCallbackServer::LoopbackCallbackServer(QObject* parent)
    : LoopbackCallbackServer(Limits{}, parent) {}

LoopbackCallbackServer::LoopbackCallbackServer(Limits limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
    , m_listener(new LoopbackListener(limits.acceptRetry, this)) {
    connect(m_listener, &LoopbackListener::accepted, this, &LoopbackCallbackServer::adopt);
}

LoopbackCallbackServer::~LoopbackCallbackServer() {
    close();
}

bool LoopbackCallbackServer::listen() {
    return m_listener->listen();
}

quint16 LoopbackCallbackServer::port() const {
    return m_listener->port();
}

bool LoopbackCallbackServer::isListening() const {
    return m_listener->isListening();
}

bool LoopbackCallbackServer::isAccepting() const {
    return m_listener->isAccepting();
}

int LoopbackCallbackServer::acceptAttempts() const {
    return m_listener->acceptAttempts();
}

int LoopbackCallbackServer::acceptFailures() const {
    return m_listener->acceptFailures();
}

QUrl LoopbackCallbackServer::redirectUri() const {
    QUrl uri;
    uri.setScheme(QStringLiteral("http"));
    uri.setHost(QStringLiteral("127.0.0.1"));
    uri.setPort(port());
    uri.setPath(kCallbackPath);
    return uri;
}

void LoopbackCallbackServer::close() {
    m_listener->close();
    // Connections still waiting for their request head are dropped; answers already written go
    // out on their own.
    const auto sockets = m_heads.keys();
    for (QTcpSocket* socket : sockets) {
        drop(socket);
    }
}

void LoopbackCallbackServer::adopt(QTcpSocket* socket) {
    m_heads.insert(socket, QByteArray());
    // Whoever ends the socket, it leaves the table first; the handlers hold it weakly.
    connect(socket, &QObject::destroyed, this, [this, socket] { m_heads.remove(socket); });
    const QPointer<QTcpSocket> guarded(socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, guarded] {
        if (guarded) {
            onReadyRead(guarded);
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, guarded] {
        if (guarded) {
            drop(guarded);
        }
    });
    // A connection that never completes its request does not hold its place for ever. The
    // timer goes with the socket, which may outlive this server while it is answered.
    QTimer::singleShot(m_limits.idleBound, socket,
                       [self = QPointer<LoopbackCallbackServer>(this), guarded] {
                           if (self && guarded && self->m_heads.contains(guarded)) {
                               self->drop(guarded);
                           }
                       });
    updateAccepting();
}

void LoopbackCallbackServer::updateAccepting() {
    m_listener->setRoom(connectionCount() < m_limits.maxConnections);
}

void LoopbackCallbackServer::drop(QTcpSocket* socket) {
    if (m_heads.remove(socket) == 0) {
        return;
    }
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    updateAccepting();
}

void LoopbackCallbackServer::onReadyRead(QTcpSocket* socket) {
    auto head = m_heads.find(socket);
    if (head == m_heads.end()) {
        return;
    }
    head->append(socket->readAll());
    const qsizetype headEnd = head->indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (head->size() > kMaxRequestHead) {
            answer(socket);
        }
        return;
    }
    const QList<QByteArray> requestLine = head->left(head->indexOf("\r\n")).split(' ');
    // One request per connection; every request gets the same page.
    answer(socket);
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") ||
        requestLine[0] != "GET" || !requestLine[1].startsWith('/')) {
        return;
    }
    // The target is origin-form ("/path?query"); anything else is not the callback.
    const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + requestLine[1], QUrl::StrictMode);
    if (!target.isValid() || target.path() != kCallbackPath) {
        return;
    }
    const QUrlQuery query(target);
    if (m_expectedState.isEmpty() ||
        query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_expectedState) {
        return;
    }
    close();
    if (!m_callback.isFinished()) {
        m_callback.setValue(query);
    }
}

void LoopbackCallbackServer::answer(QTcpSocket* socket) {
    m_heads.remove(socket);
    socket->disconnect(this);
    QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(kReturnPage.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    response += kReturnPage;
    // The answer outlives the server, which closes at once after the expected request: the
    // socket closes once its bytes are written (or after a bound) and deletes itself. Until
    // then it still counts against the cap.
    ++m_answering;
    connect(socket, &QObject::destroyed, this, [this] {
        --m_answering;
        updateAccepting();
    });
    socket->setParent(nullptr);
    socket->write(response);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kAnswerFlushBound, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
}
