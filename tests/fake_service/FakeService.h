#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QTcpSocket;

namespace fakeservice {

class ServiceListener;

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// One request as it reached the server.
struct RecordedRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    Headers headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray& name) const;
    nlohmann::json json() const; // discarded value when the body is not JSON
    QByteArray bearerToken() const;
};

// What the server answers: a status and body, optionally late, never, or by dropping the
// connection.
struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = QByteArrayLiteral("application/json");
    std::chrono::milliseconds delay{0};
    bool hang = false;  // never answer (the client's time-out must end the wait)
    bool reset = false; // close the connection without an answer
    Headers headers;    // sent besides the content type and length

    static Reply json(int status, const nlohmann::json& body);
    static Reply error(int status, const QString& code);
    static Reply hanging();
    static Reply connectionReset();
};

// A real HTTP server on 127.0.0.1 (port chosen by the system unless given), one per test.
// Endpoint families install their handlers with `route`; tests override single endpoints with
// `setReply` (every request) or `enqueueReply` (the next requests, in order). Every request is
// recorded unless recording is switched off (a long-running stand-in would grow without end).
class FakeService : public QAbstractHttpServer {
    Q_OBJECT
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;
    static inline const QString kApiPrefix = QStringLiteral("/api/v1");

    explicit FakeService(QObject* parent = nullptr);
    // Listens on `port` of 127.0.0.1; port() is 0 when the port could not be taken.
    explicit FakeService(quint16 port, QObject* parent = nullptr);
    ~FakeService() override;

    quint16 port() const { return m_port; }
    void setRecording(bool on) { m_recording = on; }
    QUrl origin() const;        // http://127.0.0.1:<port>
    QString apiBaseUrl() const; // origin + /api/v1

    // `path` is below the API prefix ("/auth/login").
    void route(const QByteArray& method, const QString& path, Handler handler);
    void setReply(const QByteArray& method, const QString& path, std::optional<Reply> reply);
    void setHandler(const QByteArray& method, const QString& path, Handler handler);
    void enqueueReply(const QByteArray& method, const QString& path, Reply reply);

    // Where WebSocket upgrade requests go (the realtime endpoint installs itself here).
    ServiceListener& listener() const { return *m_listener; }

    // Every installed route as "<METHOD> <full path>", sorted.
    QStringList routes() const;

    const QList<RecordedRequest>& requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QByteArray& method, const QString& path) const;
    int count(const QByteArray& method, const QString& path) const;
    void clearRequests() { m_requests.clear(); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void respond(QPointer<QTcpSocket> socket, const Reply& reply);

    ServiceListener* m_listener = nullptr;
    quint16 m_port = 0;
    bool m_recording = true;
    QList<RecordedRequest> m_requests;
    QHash<QString, Handler> m_routes;
    QHash<QString, Handler> m_overrides;
    QHash<QString, QQueue<Reply>> m_queued;
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace fakeservice
