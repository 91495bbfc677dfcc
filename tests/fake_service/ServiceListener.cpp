/*
 * Sorts each new connection by its request head, which may arrive in several parts. A socket is
 * inspected on each readyRead until the blank line is there or the size limit is reached, then
 * handed over once, to the upgrade handler or to the pending connections.
 */
#include "tests/fake_service/ServiceListener.h"

#include <QTcpSocket>

namespace fakeservice {

ServiceListener::ServiceListener(QObject* parent)
    : QTcpServer(parent) {}

void ServiceListener::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        socket->deleteLater();
        return;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { inspect(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void ServiceListener::inspect(QTcpSocket* socket) {
    const QByteArray head = socket->peek(kMaxHeadBytes);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0 && head.size() < kMaxHeadBytes) {
        return; // the head is not complete yet
    }
    // The socket changes hands below; a later readyRead must not inspect it and hand it over
    // again.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    const QList<QByteArray> lines = head.left(end < 0 ? head.size() : end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Headers headers;
    bool upgrade = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        headers.append({name, value});
        if (name.compare("upgrade", Qt::CaseInsensitive) == 0 &&
            value.compare("websocket", Qt::CaseInsensitive) == 0) {
            upgrade = true;
        }
    }
    // Without a handler an upgrade request goes the way of plain HTTP.
    if (upgrade && m_upgradeHandler && requestLine.size() >= 2) {
        m_upgradeHandler(socket, QString::fromLatin1(requestLine[1]), headers);
        return;
    }
    // The bound HTTP server takes the socket and reads the head it has not seen yet.
    addPendingConnection(socket);
    Q_EMIT newConnection();
    // These bytes were announced before the HTTP server was listening to the socket, so the signal
    // is repeated to make it read them.
    Q_EMIT socket->readyRead();
}

} // namespace fakeservice
