/*
 * Serves a snapshot of the on-screen text to each client of a local socket: the constructor binds
 * the path and hooks up newConnection, and answerNext writes the dump and hangs up without reading
 * a request.
 */
#include "tests/system/support/ScreenProbeServer.h"

#include "tests/system/support/VisibleTextDump.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cstdio>

ScreenProbeServer::ScreenProbeServer(const QString& path, QObject* parent)
    : QObject(parent)
    , m_server(new QLocalServer(this)) {
    // On Unix a socket file left behind by a crashed run would make listen() fail.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        std::fprintf(stderr, "screen probe: cannot listen on %s\n", qPrintable(path));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &ScreenProbeServer::answerNext);
}

void ScreenProbeServer::answerNext() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(VisibleTextDump::json());
        socket->disconnectFromServer();
    }
}
