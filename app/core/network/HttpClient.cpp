#include "app/core/network/HttpClient.h"

#include "toolkit/async/SharedFuture.h"
#include "toolkit/core/Errors.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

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
    , m_manager(new QNetworkAccessManager(this)) {}

HttpClient::~HttpClient() = default;

QNetworkAccessManager* HttpClient::managerFor(const QUrl& url) {
    const QString host = url.host();
    const QHostAddress address(host);
    const bool loopback =
        host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
    if (!loopback) {
        return m_manager;
    }
    // Loopback traffic never goes through a proxy.
    if (!m_loopbackManager) {
        m_loopbackManager = new QNetworkAccessManager(this);
        m_loopbackManager->setProxy(QNetworkProxy::NoProxy);
    }
    return m_loopbackManager;
}

namespace {

struct Outcome {
    bool timedOut = false;
    bool destroyed = false;
};

} // namespace

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    const auto timeout = request.timeout.value_or(m_defaultTimeout);
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setTransferTimeout(static_cast<int>(timeout.count()));

    QPointer<QNetworkReply> reply;
    if (request.body) {
        reply = managerFor(request.url)
                    ->sendCustomRequest(networkRequest, request.method, *request.body);
    } else {
        reply = managerFor(request.url)->sendCustomRequest(networkRequest, request.method);
    }
    toolkit::Promise<Outcome> done;
    auto timedOut = std::make_shared<bool>(false);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [done, timedOut]() mutable {
        done.setValue(Outcome{*timedOut, false});
    });
    QObject::connect(reply, &QObject::destroyed, [done]() mutable {
        done.setValue(Outcome{false, true});
    });
    timer->start(timeout);

    const Outcome outcome = co_await done.future();
    if (outcome.destroyed || !reply) {
        throw NetworkError(QStringLiteral("The request was dropped"));
    }
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    if (outcome.timedOut || error == QNetworkReply::OperationCanceledError ||
        error == QNetworkReply::TimeoutError) {
        throw toolkit::TimeoutError(QStringLiteral("The request timed out"));
    }
    if (!status.isValid()) {
        throw NetworkError(reply->errorString());
    }
    HttpResponse response;
    response.statusCode = status.toInt();
    response.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs()) {
        response.headers.append({pair.first, pair.second});
    }
    co_return response;
}
