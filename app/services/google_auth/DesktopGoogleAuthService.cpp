/*
 * Runs a browser sign-in as one coroutine chain. signIn creates an Attempt, loads the device id
 * and version, and hands over to runTransaction, which starts the transaction at the service,
 * opens the browser, waits for the loopback redirect and exchanges its code for a session. The
 * Attempt is shared between the coroutines, the redirect handler and m_current, so cancel and the
 * destructor can settle the wait from outside. The service may be destroyed at any suspension, so
 * the code checks a QPointer before using members again and copies beforehand what it needs later.
 */
#include "app/services/google_auth/DesktopGoogleAuthService.h"

#include "app/config/ServiceOrigin.h"
#include "app/services/google_auth/DesktopGoogleAuthException.h"
#include "app/services/google_auth/LoopbackCallbackServer.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"
#include "toolkit/logging/SecretRegistry.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>

#include <nlohmann/json.hpp>

namespace {

const QString kAlreadyActive = QStringLiteral("OAUTH_ALREADY_ACTIVE");
const QString kCancelled = QStringLiteral("OAUTH_CANCELLED");
const QString kProviderError = QStringLiteral("OAUTH_PROVIDER_ERROR");
const QString kCodeInvalid = QStringLiteral("OAUTH_CODE_INVALID");

// Also thrown when the service itself is gone after a suspension, so callers see that case as a
// cancellation.
DesktopGoogleAuthException cancelledError() {
    return DesktopGoogleAuthException(kCancelled, QStringLiteral("Google sign-in was cancelled"));
}

// The "error" string of a refusal; empty when there is none.
QString googleErrorCode(const QByteArray& body) {
    // A body that is not a JSON object gives the empty string as well, and each caller then puts
    // its own fallback code in place.
    const auto json = toolkit::BoundedJson::parse(body);
    if (!json.is_object() || !json.contains("error") || !json["error"].is_string()) {
        return {};
    }
    return QString::fromStdString(json["error"].get<std::string>());
}

// A string member, empty when absent or of another type.
QString googleReplyText(const nlohmann::json& reply, const char* key) {
    // Absent, wrongly typed and empty members look the same to the caller; runTransaction rejects
    // all three for the members it needs.
    const auto it = reply.find(key);
    return it != reply.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                : QString();
}

// Not JSON: a format error that passes on; JSON of another kind is the caller's to judge.
nlohmann::json parseGoogleReply(const QByteArray& body) {
    auto json = toolkit::BoundedJson::parse(body);
    if (json.is_discarded()) {
        throw toolkit::FormatError(QStringLiteral("Reply is not JSON"));
    }
    return json;
}

} // namespace

// One attempt: its loopback server while it waits, and the outcome of the wait, which a
// cancellation completes.
struct DesktopGoogleAuthService::Attempt {
    // Tracks the server without owning it through C++ lifetime: closeServer must run to free it,
    // and signIn sees to that on its way out.
    QPointer<LoopbackCallbackServer> server;
    toolkit::Promise<QUrlQuery> outcome;

    void closeServer() {
        // May be called repeatedly, since the pointer is cleared after the first time. Clearing it
        // also turns isWaiting false.
        if (server) {
            server->close();
            server->deleteLater(); // the server may be on the stack that resumed us
        }
        server.clear();
    }
    void cancel() {
        // The first outcome wins. signIn calls cancel after a success too, when the redirect has
        // already settled the wait and only the cleanup is left to do.
        if (!outcome.isFinished()) {
            outcome.setError(std::make_exception_ptr(cancelledError()));
        }
        closeServer();
    }
};

DesktopGoogleAuthService::DesktopGoogleAuthService(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies)) {}

DesktopGoogleAuthService::~DesktopGoogleAuthService() {
    // Ends a pending wait for the browser with OAUTH_CANCELLED rather than leaving it to run until
    // its time-out.
    if (m_current) {
        m_current->cancel();
    }
}

bool DesktopGoogleAuthService::isWaiting() const {
    // True only from the creation of the loopback server until it is closed, so not while the
    // device id is loading or the code is being exchanged.
    return m_current && m_current->server;
}

bool DesktopGoogleAuthService::isAllowedAuthorizationUrl(const QUrl& url) {
    // The host test also turns away absolute addresses that have none, such as a file path or a
    // mail address, before the scheme is looked at.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ||
           (scheme == QLatin1String("http") && ServiceOrigin::isLoopbackHost(url.host()));
}

QString DesktopGoogleAuthService::randomValue() {
    // Eight 32-bit words make the 32 bytes. Their 43 characters are the shortest code verifier
    // PKCE permits, so fewer bytes would not do for runTransaction.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString DesktopGoogleAuthService::sha256Base64Url(const QString& text) {
    // Hashes the characters of the text, not the bytes they encode, as the S256 challenge
    // requires.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<HttpResponse> DesktopGoogleAuthService::post(QString path, QByteArray body) {
    // The local copy keeps the client alive while the request runs, even if the service is
    // destroyed. Any status code is returned as it is; judging it is left to the callers.
    auto client = m_deps.httpClient;
    HttpRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = QUrl(m_deps.apiBaseUrl + path);
    request.headers = {{QByteArrayLiteral("content-type"), QByteArrayLiteral("application/json")}};
    request.body = std::move(body);
    request.timeout = m_deps.requestTimeout;
    co_return co_await client->send(std::move(request));
}

QCoro::Task<nlohmann::json> DesktopGoogleAuthService::signIn() {
    if (isWaiting()) {
        throw DesktopGoogleAuthException(kAlreadyActive,
                                         QStringLiteral("Google sign-in is already in progress"));
    }
    auto attempt = std::make_shared<Attempt>();
    m_current = attempt;
    QPointer<DesktopGoogleAuthService> self(this);
    std::exception_ptr failure;
    nlohmann::json session;
    try {
        // Copied because versionLoader is called after the first suspension, when this object and
        // its m_deps may be gone. The copies also keep the function objects alive while their
        // coroutines run.
        const auto deviceIdLoader = m_deps.deviceIdLoader;
        const auto versionLoader = m_deps.appVersionLoader;
        const QString deviceId = co_await deviceIdLoader();
        std::optional<QString> version;
        if (versionLoader) {
            version = co_await versionLoader();
        }
        if (!self) {
            throw cancelledError();
        }
        // Only time-outs that leave the transaction are renamed, such as no redirect within
        // callbackTimeout (300,000 ms, five minutes by default). The loaders stand outside this
        // block, so their errors keep their type.
        try {
            session = co_await runTransaction(attempt, deviceId, version);
        } catch (const toolkit::TimeoutError&) {
            throw DesktopGoogleAuthException(QStringLiteral("OAUTH_TRANSACTION_EXPIRED"),
                                             QStringLiteral("Google sign-in timed out"));
        }
    } catch (...) {
        // Kept rather than rethrown here, so that success and failure share the cleanup below.
        failure = std::current_exception();
    }
    // Every way out closes the port and settles the wait (releasing what waits on it, also
    // after a time-out); a newer attempt is left alone.
    attempt->cancel();
    if (self && m_current == attempt) {
        m_current.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return session;
}

QCoro::Task<nlohmann::json>
DesktopGoogleAuthService::runTransaction(std::shared_ptr<Attempt> attempt, QString deviceId,
                                         std::optional<QString> version) {
    QPointer<DesktopGoogleAuthService> self(this);
    // Goes out with the start request only; the later steps use the state the service returns.
    const QString clientState = randomValue();
    const QString verifier = randomValue();
    toolkit::registerSecret(verifier);
    // Has no parent, so the attempt alone is responsible for closing and deleting it.
    attempt->server = new LoopbackCallbackServer();
    if (!attempt->server->listen()) {
        throw NetworkError(QStringLiteral("The loopback address cannot be bound"));
    }
    // Feeds the redirect into the same outcome that a cancellation completes, so the wait below
    // has a single thing to watch and whichever comes first counts.
    attempt->server->callback().then(attempt->server, [attempt] {
        const QUrlQuery query = attempt->server->callback().result();
        if (!attempt->outcome.isFinished()) {
            attempt->outcome.setValue(query);
        }
    });

    nlohmann::ordered_json start;
    start["loopback_uri"] = attempt->server->redirectUri().toString().toStdString();
    start["state"] = clientState.toStdString();
    // Only the hash goes out now. The verifier follows in the exchange, where it shows that both
    // requests come from the same client.
    start["code_challenge"] = sha256Base64Url(verifier).toStdString();
    start["device_id"] = deviceId.toStdString();
    start["platform"] = m_deps.platform.toStdString();
    start["app_version"] = version ? nlohmann::ordered_json(version->toStdString()) : nullptr;
    const HttpResponse started = co_await post(QStringLiteral("/auth/desktop/google/start"),
                                               QByteArray::fromStdString(start.dump()));
    // The browser has not been opened yet, so an outcome that is already settled ends the attempt
    // here.
    if (!self || attempt->outcome.isFinished()) {
        throw cancelledError();
    }
    if (started.statusCode != 200) {
        const QString code = googleErrorCode(started.body);
        throw DesktopGoogleAuthException(
            code.isEmpty() ? QStringLiteral("AUTH_TEMPORARILY_UNAVAILABLE") : code,
            QStringLiteral("Google authentication is unavailable"));
    }
    const nlohmann::json reply = parseGoogleReply(started.body);
    const QString address =
        reply.is_object() ? googleReplyText(reply, "authorization_url") : QString();
    const QString transactionId =
        reply.is_object() ? googleReplyText(reply, "transaction_id") : QString();
    const QString replyState = reply.is_object() ? googleReplyText(reply, "state") : QString();
    // Strict mode makes a malformed address invalid instead of letting QUrl repair it into
    // something the service did not send.
    const QUrl authorizationUrl(address, QUrl::StrictMode);
    if (address.isEmpty() || !authorizationUrl.isValid() || transactionId.isEmpty() ||
        replyState.isEmpty()) {
        throw DesktopGoogleAuthException(kProviderError,
                                         QStringLiteral("Invalid Google authentication response"));
    }
    if (m_deps.authorizationUrlCheck && !m_deps.authorizationUrlCheck(authorizationUrl)) {
        throw DesktopGoogleAuthException(
            QStringLiteral("OAUTH_AUTHORIZATION_URL_REJECTED"),
            QStringLiteral("Google authentication returned an unapproved URL"));
    }
    // The redirect must carry the service's state, not the one this client sent.
    attempt->server->setExpectedState(replyState);
    // Taken before the next suspension, because the service may be destroyed while the browser
    // opens and m_deps must not be read after that.
    const auto opener = m_deps.browserOpener;
    const auto callbackTimeout = m_deps.callbackTimeout;
    bool opened = false;
    if (opener) {
        opened = co_await opener(authorizationUrl);
    }
    // Having no opener counts as a failure too, since no redirect could follow.
    if (!opened) {
        throw DesktopGoogleAuthException(QStringLiteral("BROWSER_OPEN_FAILED"),
                                         QStringLiteral("Unable to open the system browser"));
    }
    // Resumes on the redirect, a cancellation or the time-out; the last two arrive as exceptions.
    const QUrlQuery query =
        co_await toolkit::withTimeout(attempt->outcome.future(), callbackTimeout);
    // One redirect is all the attempt needs, so the port is not held open during the exchange.
    attempt->closeServer();
    if (!self) {
        throw cancelledError();
    }
    const QString error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    // Tests for the key rather than its value, so an empty "error" also counts as a refusal. With
    // error=access_denied, that text becomes the exception's code.
    if (query.hasQueryItem(QStringLiteral("error"))) {
        throw DesktopGoogleAuthException(
            error, error == kCancelled ? QStringLiteral("Google sign-in was cancelled")
                                       : QStringLiteral("Google sign-in could not be completed"));
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    toolkit::registerSecret(code);
    if (code.isEmpty()) {
        throw DesktopGoogleAuthException(kCodeInvalid,
                                         QStringLiteral("Google sign-in returned an invalid code"));
    }

    // The transaction id and state come from the start reply, while the verifier and device id
    // match what the start request was built from.
    nlohmann::ordered_json exchange;
    exchange["transaction_id"] = transactionId.toStdString();
    exchange["code"] = code.toStdString();
    exchange["state"] = replyState.toStdString();
    exchange["code_verifier"] = verifier.toStdString();
    exchange["device_id"] = deviceId.toStdString();
    const HttpResponse exchanged = co_await post(QStringLiteral("/auth/desktop/google/exchange"),
                                                 QByteArray::fromStdString(exchange.dump()));
    if (!self) {
        throw cancelledError();
    }
    if (exchanged.statusCode != 200) {
        const QString refusal = googleErrorCode(exchanged.body);
        throw DesktopGoogleAuthException(refusal.isEmpty() ? kCodeInvalid : refusal,
                                         QStringLiteral("Google sign-in could not be completed"));
    }
    nlohmann::json session = parseGoogleReply(exchanged.body);
    // Only the outer shape is checked here; the members of the session are left to the caller.
    if (!session.is_object()) {
        throw DesktopGoogleAuthException(kProviderError,
                                         QStringLiteral("Invalid authentication response"));
    }
    co_return session;
}

QCoro::Task<void> DesktopGoogleAuthService::cancel() {
    // Does its work without suspending. m_current stays set until the signIn it belongs to resumes
    // and clears it.
    if (m_current) {
        m_current->cancel();
    }
    co_return;
}
