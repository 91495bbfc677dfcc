#include "app/providers/auth_state/AuthStateScope.h"

#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"

#include <nlohmann/json.hpp>

using namespace authstate;

// Requests to the service, and requests made with the current access token.

QCoro::Task<HttpResponse> AuthStateNotifier::send(QByteArray method, QString path,
                                                  HttpHeaders headers,
                                                  std::optional<QByteArray> body,
                                                  std::chrono::milliseconds timeout) {
    auto client = m_deps.httpClient;
    HttpRequest request;
    request.method = std::move(method);
    request.url = QUrl(m_deps.apiBaseUrl + path);
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.timeout = timeout;
    co_return co_await client->send(std::move(request));
}

QString AuthStateNotifier::errorCode(const QByteArray& body) {
    const auto json = toolkit::BoundedJson::parse(body);
    if (json.is_discarded() || !json.is_object()) {
        return {};
    }
    const auto it = json.find("error");
    if (it == json.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<std::optional<QString>> AuthStateNotifier::getValidAccessToken() {
    QPointer<AuthStateNotifier> self(this);
    if (!m_accessToken || m_accessToken->isEmpty()) {
        co_return std::nullopt;
    }
    if (m_accessExpiresAt && *m_accessExpiresAt <= now() + kRefreshMargin) {
        co_await refreshSession();
        if (!self || !m_accessToken || m_accessToken->isEmpty()) {
            co_return std::nullopt;
        }
    }
    if (!m_accessExpiresAt || *m_accessExpiresAt > now()) {
        // A copy: QCoro moves what co_return names, and this member must stay.
        std::optional<QString> token = m_accessToken;
        co_return token;
    }
    co_return std::nullopt;
}

QCoro::Task<HttpResponse> AuthStateNotifier::authenticatedRequest(SendFunction sendRequest) {
    QPointer<AuthStateNotifier> self(this);
    const auto token = co_await getValidAccessToken();
    if (!token || token->isEmpty()) {
        throw toolkit::StateError(QStringLiteral("Access token is unavailable"));
    }
    const qint64 taken = m_generation;
    HttpResponse response = co_await sendRequest(*token);
    // A refusal of a token from before a sign-out or sign-in says nothing about the session held
    // now: refreshing it, or repeating the call under it, would act for another session.
    if (response.statusCode == 401 && self && isCurrentGeneration(taken) && m_refreshToken &&
        !m_refreshToken->isEmpty()) {
        const bool refreshed = co_await refreshSession();
        if (refreshed && self && isCurrentGeneration(taken) && m_accessToken &&
            !m_accessToken->isEmpty()) {
            const QString renewed = *m_accessToken;
            co_return co_await sendRequest(renewed);
        }
    }
    co_return response;
}
