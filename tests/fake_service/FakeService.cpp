/*
 * Answers HTTP requests on a loopback port from tables keyed by method and full path. A request is
 * copied into a RecordedRequest, logged if recording is on, then matched against queued replies,
 * overrides and installed routes in that order, with 404 as the fallback. The chosen Reply is
 * written to the socket as raw HTTP, at once or after a timer, or the socket is held open
 * unanswered. The registration calls add the API prefix to their paths, so the lookup can use the
 * request's path as it arrived.
 */
#include "tests/fake_service/FakeService.h"

#include "tests/fake_service/ServiceListener.h"

#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QTimer>

namespace fakeservice {

namespace {

QByteArray methodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

// "POST" and "/api/v1/auth/login" give "POST /api/v1/auth/login". The lookup is an exact match, so
// a trailing slash makes a different route.
QString routeKey(const QByteArray& method, const QString& fullPath) {
    return QString::fromLatin1(method) + QLatin1Char(' ') + fullPath;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 410:
        return "Gone";
    case 500:
        return "Internal Server Error";
    // A status without its own case still gets a well-formed status line: 409 goes out as "409
    // Status".
    default:
        return "Status";
    }
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// Tells an absent header from one sent with an empty value, which header() returns alike.
bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

nlohmann::json RecordedRequest::json() const {
    // The false turns parse exceptions off, so a handler that tests is_object() can answer
    // malformed input with its own 400 instead of ending in the 500 of handleRequest.
    return nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

QByteArray RecordedRequest::bearerToken() const {
    const QByteArray value = header("authorization");
    // 7 is the length of "Bearer " with its space, so "Bearer abc" gives "abc". The scheme is
    // matched case-sensitively, and another scheme gives an empty token.
    return value.startsWith("Bearer ") ? value.mid(7) : QByteArray();
}

Reply Reply::json(int status, const nlohmann::json& body) {
    Reply reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(body.dump());
    return reply;
}

Reply Reply::error(int status, const QString& code) {
    return json(status, {{"error", code.toStdString()}});
}

Reply Reply::hanging() {
    Reply reply;
    reply.hang = true;
    return reply;
}

Reply Reply::connectionReset() {
    Reply reply;
    reply.reset = true;
    return reply;
}

FakeService::FakeService(QObject* parent)
    : FakeService(0, parent) {}

FakeService::FakeService(quint16 port, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_listener(new ServiceListener(this)) {
    // Port 0 lets the system choose, so the real number is read back from the listener. If
    // listening fails, nothing is bound and m_port stays 0.
    if (m_listener->listen(QHostAddress::LocalHost, port)) {
        m_port = m_listener->serverPort();
        bind(m_listener);
    }
}

FakeService::~FakeService() {
    // Clients still waiting on a hanging reply are cut off here. A socket destroyed earlier has
    // turned its QPointer null and is skipped.
    for (const auto& socket : m_held) {
        if (socket) {
            socket->abort();
        }
    }
}

QUrl FakeService::origin() const {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

QString FakeService::apiBaseUrl() const {
    return origin().toString() + kApiPrefix;
}

void FakeService::route(const QByteArray& method, const QString& path, Handler handler) {
    m_routes.insert(routeKey(method, kApiPrefix + path), std::move(handler));
}

// An empty handler removes the override. The route installed underneath is left untouched and
// answers again.
void FakeService::setHandler(const QByteArray& method, const QString& path, Handler handler) {
    const QString k = routeKey(method, kApiPrefix + path);
    if (handler) {
        m_overrides.insert(k, std::move(handler));
    } else {
        m_overrides.remove(k);
    }
}

void FakeService::setReply(const QByteArray& method, const QString& path,
                           std::optional<Reply> reply) {
    if (reply) {
        // The reply is copied into the handler, so it can be given out for any number of requests.
        setHandler(method, path, [r = *reply](const RecordedRequest&) { return r; });
    } else {
        setHandler(method, path, {});
    }
}

void FakeService::enqueueReply(const QByteArray& method, const QString& path, Reply reply) {
    // The queue is created on first use and stays in the table once drained, which is why
    // handleRequest also tests for an empty one.
    m_queued[routeKey(method, kApiPrefix + path)].enqueue(std::move(reply));
}

QList<RecordedRequest> FakeService::requestsTo(const QByteArray& method,
                                               const QString& path) const {
    QList<RecordedRequest> matching;
    for (const auto& request : m_requests) {
        if (request.method == method && request.path == kApiPrefix + path) {
            matching.append(request);
        }
    }
    return matching;
}

QStringList FakeService::routes() const {
    QStringList keys = m_routes.keys();
    keys.sort();
    return keys;
}

int FakeService::count(const QByteArray& method, const QString& path) const {
    return static_cast<int>(requestsTo(method, path).size());
}

bool FakeService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    RecordedRequest recorded;
    recorded.method = methodName(request.method());
    recorded.path = request.url().path();
    recorded.query = request.query();
    for (const auto& [name, value] : request.headers()) {
        recorded.headers.append({name, value});
    }
    recorded.body = request.body();
    // Recording comes before dispatch, so requests that hang, are reset or make a handler throw
    // are counted too.
    if (m_recording) {
        m_requests.append(recorded);
    }

    const QString k = routeKey(recorded.method, recorded.path);
    Reply reply;
    try {
        // Queued replies go first and are used up: with two queued and an override set, the first
        // two requests get the queued ones and the third reaches the override.
        if (auto queued = m_queued.find(k); queued != m_queued.end() && !queued->isEmpty()) {
            reply = queued->dequeue();
        } else if (auto handler = m_overrides.constFind(k); handler != m_overrides.constEnd()) {
            reply = (*handler)(recorded);
        } else if (auto route = m_routes.constFind(k); route != m_routes.constEnd()) {
            reply = (*route)(recorded);
        } else {
            reply = Reply::error(404, QStringLiteral("NOT_FOUND"));
        }
    } catch (const std::exception& error) {
        // A request no handler foresaw answers as a server fault instead of ending the server.
        qWarning("fake service: %s %s failed: %s", recorded.method.constData(),
                 qPrintable(recorded.path), error.what());
        reply = Reply::error(500, QStringLiteral("INTERNAL_ERROR"));
    }
    // The client may disconnect before a delayed reply is due. The QPointer then becomes null and
    // respond() gives up instead of writing to a destroyed socket.
    QPointer<QTcpSocket> guarded(socket);
    // Hanging is tested before the delay, so a reply with both set is not sent at all.
    if (reply.hang) {
        m_held.append(guarded);
    } else if (reply.delay.count() > 0) {
        QTimer::singleShot(reply.delay, this, [this, guarded, reply] { respond(guarded, reply); });
    } else {
        respond(guarded, reply);
    }
    // True tells the base class that the request is taken care of, which also holds for a reply
    // that is delayed or withheld.
    return true;
}

void FakeService::missingHandler(const QHttpServerRequest&, QTcpSocket* socket) {
    respond(QPointer<QTcpSocket>(socket), Reply::error(404, QStringLiteral("NOT_FOUND")));
}

void FakeService::respond(QPointer<QTcpSocket> socket, const Reply& reply) {
    if (!socket) {
        return;
    }
    if (reply.reset) {
        socket->abort();
        return;
    }
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
    }
    // The connection stays open after the reply, so the client needs the byte count to know where
    // the body ends. The second line break closes the header block.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
    socket->write(head + reply.body);
}

} // namespace fakeservice
