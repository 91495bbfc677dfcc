/*
 * Lets the first copy of a program claim a name in a folder and hear from later copies. A
 * successful tryAcquire takes the lock file and then calls serve, which listens on the socket
 * path; requestRaise in a later copy connects to that same path and writes one fixed line. Both
 * copies must be built with the same directory and name, or they do not meet.
 */
#include "host/platform/SingleInstanceLock.h"

#include "host/HostLog.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

const QByteArray kRaiseMessage = QByteArrayLiteral("raise\n");
constexpr qint64 kMaxMessage = 64;

} // namespace

SingleInstanceLock::SingleInstanceLock(QString directory, QString name, QObject* parent)
    : QObject(parent)
    , m_directory(std::move(directory))
    , m_name(std::move(name))
    , m_lockFile(QDir(m_directory).filePath(m_name + QStringLiteral(".lock"))) {
    // Only a lock whose process is gone counts as stale, however old it is.
    m_lockFile.setStaleLockTime(0);
}

SingleInstanceLock::~SingleInstanceLock() {
    if (m_server) {
        // Runs before the members are destroyed, so the socket is closed while the lock is still
        // held and a new copy cannot yet be listening on the same path.
        m_server->close();
    }
}

QString SingleInstanceLock::defaultDirectory() {
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty()) {
        directory = QDir::tempPath();
    }
    return directory;
}

QString SingleInstanceLock::socketPath() const {
    return QDir(m_directory).filePath(m_name + QStringLiteral(".socket"));
}

bool SingleInstanceLock::tryAcquire() {
    if (m_acquired) {
        return true;
    }
    QDir().mkpath(m_directory);
    if (!m_lockFile.tryLock(0)) {
        return false;
    }
    m_acquired = true;
    serve();
    return true;
}

void SingleInstanceLock::serve() {
    // The lock is ours, so a socket file left behind belongs to a copy that died.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        // The lock stays held and tryAcquire still answers true; only raise requests go unheard.
        qCWarning(host::log::singleInstance).noquote()
            << QStringLiteral("SingleInstanceLock: cannot listen for raise requests: %1")
                   .arg(m_server->errorString());
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > kMaxMessage) {
                    socket->abort();
                    return;
                }
                // The line may arrive in pieces: after "rai" this waits, and the readyRead for the
                // rest completes it.
                if (!socket->canReadLine()) {
                    return;
                }
                const QByteArray line = socket->readLine(kMaxMessage);
                socket->disconnectFromServer();
                if (line == kRaiseMessage) {
                    Q_EMIT raiseRequested();
                }
            });
        }
    });
}

bool SingleInstanceLock::requestRaise(std::chrono::milliseconds timeout) const {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    const int bound = static_cast<int>(timeout.count());
    if (!socket.waitForConnected(bound)) {
        return false;
    }
    socket.write(kRaiseMessage);
    // The wait also answers false when nothing is left to write, so an empty buffer counts as
    // sent.
    const bool sent = socket.waitForBytesWritten(bound) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return sent;
}
