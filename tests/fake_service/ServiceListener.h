#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <utility>

namespace fakeservice {

// The fake service's listening socket: reads each connection's request head without taking it
// from the socket, hands WebSocket upgrade requests to the upgrade handler and every other
// request to the HTTP server bound to it, so REST and realtime share one origin.
class ServiceListener : public QTcpServer {
    Q_OBJECT
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    // Takes the socket with its request path and headers (the head is still unread).
    using UpgradeHandler =
        std::function<void(QTcpSocket* socket, const QString& path, const Headers& headers)>;

    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;

    explicit ServiceListener(QObject* parent = nullptr);

    void setUpgradeHandler(UpgradeHandler handler) { m_upgradeHandler = std::move(handler); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void inspect(QTcpSocket* socket);

    UpgradeHandler m_upgradeHandler;
};

} // namespace fakeservice
