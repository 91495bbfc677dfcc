/*
 * Builds account calls, sends them with or without the user's token, and turns replies into a JSON
 * object or an exception. For an authenticated call, send gives the auth notifier a function that
 * takes a token and performs one attempt. The caller then passes the reply to responseJson, or to
 * deletionResponseJson for the extra rules of deletion. Both can set m_deletionDisabled, which
 * nothing here clears, so requireDeletionEnabled throws from then on.
 */
#include "app/services/AccountHttp.h"

#include "app/providers/AuthStateNotifier.h"
#include "app/services/AccountApiException.h"
#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"

#include <QRandomGenerator>

namespace {

const QString kDeletionDisabled = QStringLiteral("ACCOUNT_DELETION_DISABLED");

QCoro::Task<HttpResponse> sendWithToken(std::shared_ptr<HttpClient> client, HttpRequest request,
                                        bool freshKey, QString token) {
    // Overwrites the placeholder that buildRequest put in the template. The comparison is
    // case-sensitive, so both places must spell the name alike or the token is never filled in.
    for (auto& [name, value] : request.headers) {
        if (name == "Authorization") {
            value = "Bearer " + token.toUtf8();
        }
    }
    // The key is made here and not in the template, because this function runs once per attempt.
    if (freshKey) {
        request.headers.append(
            {QByteArrayLiteral("Idempotency-Key"), AccountHttp::uuidV4().toLatin1()});
    }
    co_return co_await client->send(std::move(request));
}

} // namespace

AccountHttp::AccountHttp(AccountServiceDependencies deps)
    : m_deps(std::move(deps)) {}

void AccountHttp::requireDeletionEnabled() const {
    if (m_deletionDisabled) {
        throw AccountApiException(kDeletionDisabled);
    }
}

void AccountHttp::raiseDeletionDisabled() {
    // Set before the throw, so later calls to requireDeletionEnabled refuse without asking the
    // service.
    m_deletionDisabled = true;
    throw AccountApiException(kDeletionDisabled);
}

HttpRequest AccountHttp::buildRequest(const QByteArray& method, const QString& path,
                                      const std::optional<nlohmann::ordered_json>& body,
                                      const std::optional<QString>& token,
                                      Idempotency idempotency) const {
    HttpRequest request;
    request.method = method;
    request.url = QUrl(m_deps.apiBaseUrl + path);
    request.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=UTF-8")});
    // An empty token still adds the header, which send() relies on for its placeholder; only
    // nullopt leaves it out.
    if (token) {
        request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token->toUtf8()});
    }
    if (idempotency == Idempotency::freshKey) {
        request.headers.append({QByteArrayLiteral("Idempotency-Key"), uuidV4().toLatin1()});
    }
    if (body) {
        request.body = QByteArray::fromStdString(body->dump());
    }
    request.timeout = m_deps.requestTimeout;
    return request;
}

QCoro::Task<HttpResponse> AccountHttp::send(QByteArray method, QString path,
                                            std::optional<nlohmann::ordered_json> body, Auth auth,
                                            Idempotency idempotency) {
    // A local copy of the pointer keeps the client alive while the call is suspended.
    const std::shared_ptr<HttpClient> client = m_deps.httpClient;
    // This path sends once, without the notifier, so buildRequest can add the idempotency key
    // directly.
    if (auth == Auth::none) {
        co_return co_await client->send(
            buildRequest(method, path, body, std::nullopt, idempotency));
    }
    const std::shared_ptr<AuthStateNotifier> notifier = m_deps.authNotifier();
    if (!notifier) {
        throw toolkit::StateError(QStringLiteral("Access token is unavailable"));
    }
    // A plain lambda handing copies to a free coroutine (a coroutine lambda's captures would die
    // with the send function while its call runs), made before the co_await: GCC 12 destroys a
    // closure made inside a co_await operand twice.
    const HttpRequest templateRequest =
        buildRequest(method, path, body, QString(), Idempotency::none);
    // The template was built with Idempotency::none; passing the wish on as a flag gives each
    // attempt exactly one key header instead of a shared or doubled one.
    const bool freshKey = idempotency == Idempotency::freshKey;
    AuthStateNotifier::SendFunction sendFunction = [client, templateRequest,
                                                    freshKey](QString token) {
        return sendWithToken(client, templateRequest, freshKey, std::move(token));
    };
    HttpResponse response = co_await notifier->authenticatedRequest(std::move(sendFunction));
    co_return response;
}

nlohmann::json AccountHttp::responseJson(const HttpResponse& response) {
    const auto decoded = toolkit::BoundedJson::parse(response.body);
    if (decoded.is_discarded()) {
        throw toolkit::FormatError(QStringLiteral("The reply is not JSON"));
    }
    if (response.statusCode >= 200 && response.statusCode <= 299) {
        if (!decoded.is_object()) {
            throw toolkit::FormatError(QStringLiteral("The reply is not a JSON object"));
        }
        return decoded;
    }
    // The status is the fallback code: a 404 with an empty object gives "HTTP_404", while one
    // whose "error" is "NOT_FOUND" gives "NOT_FOUND".
    QString code = QStringLiteral("HTTP_%1").arg(response.statusCode);
    if (decoded.is_object()) {
        const auto error = decoded.find("error");
        if (error != decoded.end() && error->is_string()) {
            code = QString::fromStdString(error->get<std::string>());
        }
    }
    // Latches whichever call received the code, since replies to ordinary calls are read here too.
    if (code == kDeletionDisabled) {
        m_deletionDisabled = true;
    }
    throw AccountApiException(code);
}

nlohmann::json AccountHttp::deletionResponseJson(const HttpResponse& response) {
    // Tested before the body is parsed, so a 410 latches even when its body is empty or not JSON.
    if (response.statusCode == 410) {
        raiseDeletionDisabled();
    }
    try {
        return responseJson(response);
    } catch (const AccountApiException& error) {
        // Only a deletion reply gives this code that meaning; from responseJson alone it reaches
        // the caller unchanged and sets no latch.
        if (error.error == QStringLiteral("FEATURE_DISABLED")) {
            raiseDeletionDisabled();
        }
        throw;
    }
}

QString AccountHttp::uuidV4() {
    quint32 words[4];
    // Four 32-bit words give the 16 bytes. They are random, so the byte order of the machine does
    // not matter when they are viewed as bytes.
    QRandomGenerator::system()->fillRange(words);
    auto* bytes = reinterpret_cast<unsigned char*>(words);
    // Puts the version, 4, in the high half of byte 6 and keeps the low half: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Sets the top two bits of byte 8 to the variant 10: 0xFF becomes 0xBF, so the fourth group
    // starts with 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    const QString hex =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), 16).toHex());
    // Cuts the 32 hex digits at 8, 12, 16 and 20; with four hyphens the result has 36 characters.
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
           QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}
