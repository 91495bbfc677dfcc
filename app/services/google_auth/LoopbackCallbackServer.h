#pragma once

#include "toolkit/async/SharedFuture.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>

class LoopbackListener;
class QTcpSocket;

// The short-lived HTTP server on 127.0.0.1 (port chosen by the system) that receives the
// browser's redirect of one Google sign-in. Only the request the attempt expects ends the wait:
// GET on the callback path carrying the attempt's state. Anything else (a favicon, a port
// probe, another state) gets the same fixed page and the wait goes on, so no other local
// process can end someone's sign-in. The query is never logged: it holds the authorization
// code.
//
// Whatever connects cannot wear the process down: at most `maxConnections` are open at once
// (accepting pauses meanwhile), one that sends no complete request within `idleBound` is
// dropped, and when accepting fails (no descriptors left) it pauses for `acceptRetry` instead
// of being retried at once.
class LoopbackCallbackServer : public QObject {
    Q_OBJECT
public:
    static inline const QString kCallbackPath = QStringLiteral("/oauth/callback");
    static constexpr qsizetype kMaxRequestHead = 16 * 1024;
    static constexpr std::chrono::milliseconds kAnswerFlushBound{5'000};
    static inline const QByteArray kReturnPage =
        QByteArrayLiteral("<!doctype html><title>Orvanta</title><p>You can return to Orvanta.</p>");

    struct Limits {
        int maxConnections = 16;
        std::chrono::milliseconds idleBound{10'000};
        std::chrono::milliseconds acceptRetry{1'000};
    };

    explicit LoopbackCallbackServer(QObject* parent = nullptr);
    LoopbackCallbackServer(Limits limits, QObject* parent = nullptr);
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

    // Connections open now: waiting for their request, or being answered.
    int connectionCount() const { return int(m_heads.size()) + m_answering; }
    // False while accepting is paused (too many connections, or after a failed accept).
    bool isAccepting() const;
    // Accepts tried, and those that failed (each followed by a pause).
    int acceptAttempts() const;
    int acceptFailures() const;

private:
    void adopt(QTcpSocket* socket);
    void onReadyRead(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    void answer(QTcpSocket* socket);
    // Pauses or resumes accepting by the room left.
    void updateAccepting();

    Limits m_limits;
    LoopbackListener* m_listener;
    // Request heads read so far, by connection; a socket leaves the table before it goes.
    QHash<QTcpSocket*, QByteArray> m_heads;
    int m_answering = 0;
    QString m_expectedState;
    toolkit::Promise<QUrlQuery> m_callback;
};
