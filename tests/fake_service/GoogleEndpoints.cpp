/*
 * Plays the server side of a browser sign-in with PKCE, with no real consent page. start() checks
 * the client's values and stores a transaction, authorize() redirects straight to the loopback
 * address with a code, and exchange() trades that code and the verifier for a session opened
 * through AuthEndpoints. The transaction id ties the calls together, and they have to come in that
 * order because the code is set in authorize(). The client's own state is checked and stored, but
 * the redirect carries the service's state, which exchange() expects back.
 */
#include "tests/fake_service/GoogleEndpoints.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace fakeservice {

namespace {

QString googleBodyText(const nlohmann::json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) {
        return {};
    }
    return QString::fromStdString(body[key].get<std::string>());
}

// 43 characters is the unpadded base64url length of 32 bytes, such as a SHA-256 digest: 256 bits
// at 6 per character make 42.7, rounded up.
bool isPkceValue(const QString& value) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return pattern.match(value).hasMatch();
}

} // namespace

GoogleEndpoints::GoogleEndpoints(FakeService& service, AuthEndpoints& auth)
    : m_service(service)
    , m_auth(auth) {
    service.route("POST", QStringLiteral("/auth/desktop/google/start"),
                  [this](const RecordedRequest& r) { return start(r); });
    service.route("GET", kAuthorizePath, [this](const RecordedRequest& r) { return authorize(r); });
    service.route("POST", QStringLiteral("/auth/desktop/google/exchange"),
                  [this](const RecordedRequest& r) { return exchange(r); });
}

Reply GoogleEndpoints::start(const RecordedRequest& request) {
    const auto body = request.json();
    Transaction transaction;
    transaction.loopbackUri = googleBodyText(body, "loopback_uri");
    transaction.clientState = googleBodyText(body, "state");
    transaction.codeChallenge = googleBodyText(body, "code_challenge");
    transaction.deviceId = googleBodyText(body, "device_id");
    const QUrl loopback(transaction.loopbackUri, QUrl::StrictMode);
    if (loopback.scheme() != QLatin1String("http") ||
        loopback.host() != QLatin1String("127.0.0.1") || loopback.port() <= 0 ||
        loopback.path() != QLatin1String("/oauth/callback") ||
        !isPkceValue(transaction.clientState) || !isPkceValue(transaction.codeChallenge) ||
        transaction.deviceId.isEmpty()) {
        return Reply::error(400, QStringLiteral("INVALID_REQUEST"));
    }
    // The counter is shared with the codes of authorize(), so numbers are unique but not
    // consecutive per kind: txn-1, then google-code-2, then txn-3.
    ++m_counter;
    transaction.id = QStringLiteral("txn-%1").arg(m_counter);
    transaction.serviceState = QStringLiteral("service-state-%1").arg(m_counter);
    m_transactions.insert(transaction.id, transaction);
    QUrl page = m_service.origin();
    // route() adds the prefix itself, but a URL built from the origin needs it put in front here.
    page.setPath(FakeService::kApiPrefix + kAuthorizePath);
    page.setQuery(QStringLiteral("transaction_id=") + transaction.id);
    return Reply::json(200, {{"authorization_url", page.toString().toStdString()},
                             {"transaction_id", transaction.id.toStdString()},
                             {"state", transaction.serviceState.toStdString()}});
}

Reply GoogleEndpoints::authorize(const RecordedRequest& request) {
    const QString id = request.query.queryItemValue(QStringLiteral("transaction_id"));
    auto transaction = m_transactions.find(id);
    if (transaction == m_transactions.end()) {
        return Reply::error(404, QStringLiteral("TRANSACTION_NOT_FOUND"));
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"), transaction->serviceState);
    // On this path no code is issued, so a transaction without an earlier one is refused by
    // exchange().
    if (redirectError) {
        query.addQueryItem(QStringLiteral("error"), *redirectError);
    } else {
        // This writes into the stored transaction. Opening the page again replaces the code, and
        // the earlier one stops working.
        transaction->code = QStringLiteral("google-code-%1").arg(++m_counter);
        query.addQueryItem(QStringLiteral("code"), transaction->code);
    }
    QUrl target(transaction->loopbackUri);
    target.setQuery(query);
    Reply reply;
    reply.status = 302;
    reply.contentType = "text/plain";
    reply.headers = {{QByteArrayLiteral("Location"), target.toEncoded()}};
    return reply;
}

Reply GoogleEndpoints::exchange(const RecordedRequest& request) {
    const auto body = request.json();
    auto transaction = m_transactions.find(googleBodyText(body, "transaction_id"));
    // A transaction can be exchanged once. A repeat gets the same answer as an unknown id.
    if (transaction == m_transactions.end() || transaction->exchanged) {
        return Reply::error(400, QStringLiteral("OAUTH_TRANSACTION_EXPIRED"));
    }
    const QString verifier = googleBodyText(body, "code_verifier");
    // The S256 transform of PKCE: hashing the verifier has to reproduce the challenge sent to
    // start(). Padding is dropped because the stored challenge has none.
    const QString challenge = QString::fromLatin1(
        QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The empty test matters before authorize() has run: the stored code is then empty, and a
    // missing "code" field also reads as empty, so the two would compare equal.
    if (transaction->code.isEmpty() || googleBodyText(body, "code") != transaction->code ||
        googleBodyText(body, "state") != transaction->serviceState ||
        challenge != transaction->codeChallenge ||
        googleBodyText(body, "device_id") != transaction->deviceId) {
        return Reply::error(400, QStringLiteral("OAUTH_CODE_INVALID"));
    }
    // Set after the checks, so a refused attempt leaves the transaction open for another try.
    transaction->exchanged = true;
    m_auth.addAccount(account);
    // Derived from the transaction id, so separate sign-ins get separate sessions: txn-1 gives
    // google-session-txn-1.
    const QString sessionId = QStringLiteral("google-session-") + transaction->id;
    const QString refreshToken = QStringLiteral("google-refresh-") + transaction->id;
    const QString access =
        m_auth.openSession(account.userId, sessionId, refreshToken, QStringLiteral("rotation_v1"));
    const auto session = m_auth.sessions().value(sessionId);
    return Reply::json(
        200, {{"access_token", access.toStdString()},
              {"user",
               {{"id", account.userId.toStdString()},
                {"email", account.email.toStdString()},
                {"nickname", account.nickname.toStdString()}}},
              {"refresh_token", refreshToken.toStdString()},
              {"session_id", sessionId.toStdString()},
              {"refresh_expires_at", Iso8601::format(session.refreshExpiresAt).toStdString()},
              {"expires_in", m_auth.accessLifetimeSeconds}});
}

} // namespace fakeservice
