#include "app/services/google_auth/LoopbackCallbackServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

LoopbackCallbackServer::LoopbackCallbackServer(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackCallbackServer::onNewConnection);
}

LoopbackCallbackServer::~LoopbackCallbackServer() {
    close();
}

bool LoopbackCallbackServer::listen() {
    return m_server->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 LoopbackCallbackServer::port() const {
    return m_server->serverPort();
}

bool LoopbackCallbackServer::isListening() const {
    return m_server->isListening();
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
    m_server->close();
    // Connections still waiting for their request head are dropped; answers already written go
    // out on their own.
    const auto sockets = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void LoopbackCallbackServer::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (m_buffers.remove(socket) > 0) {
                socket->deleteLater();
            }
        });
    }
}

void LoopbackCallbackServer::onReadyRead(QTcpSocket* socket) {
    auto buffer = m_buffers.find(socket);
    if (buffer == m_buffers.end()) {
        return;
    }
    buffer->append(socket->readAll());
    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer->size() > kMaxRequestHead) {
            answer(socket, 431, "Request Header Fields Too Large", "text/plain", "Too large\n");
        }
        return;
    }
    const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
    m_buffers.erase(buffer); // one request per connection
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        answer(socket, 400, "Bad Request", "text/plain", "Bad request\n");
        return;
    }
    // The target is origin-form ("/path?query"); anything else is not the callback.
    const QUrl target = QUrl::fromEncoded("http://127.0.0.1" + requestLine[1], QUrl::StrictMode);
    if (!requestLine[1].startsWith('/') || !target.isValid() || target.path() != kCallbackPath) {
        answer(socket, 404, "Not Found", "text/plain", "Not found\n");
        return;
    }
    if (requestLine[0] != "GET") {
        answer(socket, 405, "Method Not Allowed", "text/plain", "Method not allowed\n");
        return;
    }
    const QUrlQuery query(target);
    if (m_expectedState.isEmpty() ||
        query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_expectedState) {
        answer(socket, 400, "Bad Request", "text/plain", "Unknown sign-in attempt\n");
        return;
    }
    answer(socket, 200, "OK", "text/html; charset=utf-8", kReturnPage);
    close();
    if (!m_callback.isFinished()) {
        m_callback.setValue(query);
    }
}

void LoopbackCallbackServer::answer(QTcpSocket* socket, int status, const QByteArray& reason,
                                    const QByteArray& contentType, const QByteArray& body) {
    m_buffers.remove(socket);
    socket->disconnect(this);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    response += "Content-Type: " + contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    response += body;
    // The answer outlives the server, which closes at once after the expected request: the
    // socket closes once its bytes are written (or after a bound) and deletes itself.
    socket->setParent(nullptr);
    socket->write(response);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kAnswerFlushBound, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
}
