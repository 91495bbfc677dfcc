#pragma once

#include "toolkit/async/SharedFuture.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>

class QTcpServer;
class QTcpSocket;

// The short-lived HTTP server on 127.0.0.1 (port chosen by the system) that receives the
// browser's redirect of one Google sign-in. Only the request the attempt expects ends the wait:
// GET on the callback path carrying the attempt's state. Anything else (a favicon, a port
// probe, another state) is answered and the wait goes on. The query is never logged: it holds
// the authorization code.
class LoopbackCallbackServer : public QObject {
    Q_OBJECT
public:
    static inline const QString kCallbackPath = QStringLiteral("/oauth/callback");
    static constexpr qsizetype kMaxRequestHead = 16 * 1024;
    static constexpr std::chrono::milliseconds kAnswerFlushBound{5'000};
    static inline const QByteArray kReturnPage =
        QByteArrayLiteral("<!doctype html><title>Orvanta</title><p>You can return to Orvanta.</p>");

    explicit LoopbackCallbackServer(QObject* parent = nullptr);
    ~LoopbackCallbackServer() override;

    // Binds 127.0.0.1 on a port the system picks; false when that fails.
    bool listen();
    quint16 port() const;
    bool isListening() const;
    // http://127.0.0.1:<port>/oauth/callback
    QUrl redirectUri() const;

    void setExpectedState(const QString& state) { m_expectedState = state; }
    // The query of the expected request, once it has arrived.
    toolkit::SharedFuture<QUrlQuery> callback() const { return m_callback.future(); }
    // Stops listening and drops every connection at once.
    void close();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, int status, const QByteArray& reason,
                const QByteArray& contentType, const QByteArray& body);

    QTcpServer* m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QString m_expectedState;
    toolkit::Promise<QUrlQuery> m_callback;
};
