/*
 * Runs each HTTP request as a coroutine that ends in a response, a time-out error or a network
 * error. A request picks a connection manager by host, starts its reply and suspends until the
 * reply finishes or the bound passes. abort() reaches the waiting requests through a signal to
 * which each has tied its own reply, so no list of them is kept. The checks after the wait run in
 * a fixed order, because a cancelled reply looks the same to Qt whoever cancelled it.
 */
#include "app/core/network/HttpClient.h"

#include "toolkit/async/SignalWithin.h"
#include "toolkit/core/Errors.h"
#include "toolkit/logging/SecretRegistry.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

// The first match wins, without regard to case. An absent header and one with an empty value both
// give an empty result.
QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

HttpClient::HttpClient(QObject* parent, std::chrono::milliseconds defaultTimeout)
    : QObject(parent)
    , m_defaultTimeout(defaultTimeout)
    , m_manager(newManager()) {}

HttpClient::~HttpClient() = default;

HttpClient::Manager HttpClient::newManager() {
    return Manager(new QNetworkAccessManager, [](QNetworkAccessManager* manager) {
        // Its replies are deleted later too; this keeps it behind them.
        manager->deleteLater();
    });
}

HttpClient::Manager HttpClient::managerFor(const QUrl& url) {
    const QString host = url.host();
    const QHostAddress address(host);
    const bool loopback =
        host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
    if (!loopback) {
        return m_manager;
    }
    // Loopback traffic never goes through a proxy.
    if (!m_loopbackManager) {
        // Made on the first loopback request and kept, so later ones can reuse its connections.
        m_loopbackManager = newManager();
        m_loopbackManager->setProxy(QNetworkProxy::NoProxy);
    }
    return m_loopbackManager;
}

namespace {

const QByteArray kBearerPrefix = QByteArrayLiteral("Bearer ");

// Bearer values of the Authorization headers it sends are the session's access tokens.
void registerBearerSecrets(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (name.compare(QByteArrayLiteral("Authorization"), Qt::CaseInsensitive) == 0 &&
            value.startsWith(kBearerPrefix)) {
            // Drops the scheme and its space: "Bearer abc" registers "abc".
            toolkit::registerSecret(QString::fromLatin1(value.mid(kBearerPrefix.size())));
        }
    }
}

// Asked only when no HTTP status arrived. Errors not listed, such as a failed TLS handshake, fall
// to the other layer.
NetworkError::Layer layerOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return NetworkError::Layer::socket;
    default:
        return NetworkError::Layer::other;
    }
}

} // namespace

void HttpClient::abort() {
    Q_EMIT aborting();
}

// Takes the request by value, so the coroutine owns it across the suspension even if the caller's
// copy is gone.
QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    const auto timeout = request.timeout.value_or(m_defaultTimeout);
    registerBearerSecrets(request.headers);
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    // A redirect comes back as an ordinary response, for example a 302 with its Location header,
    // and the caller decides whether to follow it.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    // No transfer time-out of Qt's own: it runs on a coarse timer and could end the exchange
    // before the bound below.

    const Manager manager = managerFor(request.url);
    // Alive until deleted below: its manager stays with this request.
    QNetworkReply* reply = nullptr;
    // A body that is present but empty still takes the first branch.
    if (request.body) {
        reply = manager->sendCustomRequest(networkRequest, request.method, *request.body);
    } else {
        reply = manager->sendCustomRequest(networkRequest, request.method);
    }
    // Tells abort() from other cancellations. Both end the reply with OperationCanceledError,
    // which is reported as a time-out further down.
    auto aborted = std::make_shared<bool>(false);
    connect(this, &HttpClient::aborting, reply, [reply, aborted] {
        *aborted = true;
        reply->abort();
    });
    // From here on only locals are used, not members, because the client may be destroyed while
    // the request waits.
    const bool finished = co_await toolkit::signalWithin(reply, &QNetworkReply::finished, timeout);
    // Deletion waits for the event loop, so the reply can still be read below, and every way out
    // is covered.
    reply->deleteLater();
    if (!finished) {
        reply->abort();
        throw toolkit::TimeoutError(QStringLiteral("The request timed out"));
    }
    if (*aborted) {
        throw NetworkError(QStringLiteral("The request was cancelled"), NetworkError::Layer::other);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        throw toolkit::TimeoutError(QStringLiteral("The request timed out"));
    }
    // Judged by the status, not by the error: Qt also sets an error for a 404, yet that has a
    // status and goes on as a response.
    if (!status.isValid()) {
        throw NetworkError(reply->errorString(), layerOf(error));
    }
    HttpResponse response;
    response.statusCode = status.toInt();
    response.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs()) {
        response.headers.append({pair.first, pair.second});
    }
    co_return response;
}
