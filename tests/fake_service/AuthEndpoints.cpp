/*
 * Answers the account and session routes of the fake service from in-memory hashes, with every
 * expiry measured by the replaceable clock. Sign-in and migration create a Session and mint an
 * access token that points to it by id, so revoking the session cuts off all its access tokens at
 * once. Such a session starts in rotation_v1 and can be renewed by the rotating refresh, which
 * replaces the refresh token. The stable upgrade switches it to stable_v2, where stableRefresh
 * leaves the refresh token alone and activity calls push its expiry forward. Accounts and legacy
 * tokens have to be added before the routes can accept them.
 */
#include "tests/fake_service/AuthEndpoints.h"

#include "tests/fake_service/RequestFields.h"

#include <nlohmann/json.hpp>

namespace fakeservice {

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

} // namespace

AuthEndpoints::AuthEndpoints(FakeService& service) {
    // The handlers capture this, so the object must stay alive at the same address for as long as
    // the service can call its routes.
    auto bind = [this](Reply (AuthEndpoints::*member)(const RecordedRequest&)) {
        return [this, member](const RecordedRequest& r) { return (this->*member)(r); };
    };
    service.route("POST", QStringLiteral("/auth/login"), bind(&AuthEndpoints::login));
    service.route("POST", QStringLiteral("/auth/logout"), bind(&AuthEndpoints::logout));
    service.route("GET", QStringLiteral("/account/profile"), bind(&AuthEndpoints::profile));
    service.route("POST", QStringLiteral("/auth/session/migrate"), bind(&AuthEndpoints::migrate));
    service.route("GET", QStringLiteral("/auth/session/stable/capabilities"),
                  bind(&AuthEndpoints::capabilities));
    service.route("POST", QStringLiteral("/auth/session/stable/upgrade"),
                  bind(&AuthEndpoints::stableUpgrade));
    service.route("POST", QStringLiteral("/auth/session/stable/refresh"),
                  bind(&AuthEndpoints::stableRefresh));
    service.route("POST", QStringLiteral("/auth/refresh"), bind(&AuthEndpoints::legacyRefresh));
    service.route("POST", QStringLiteral("/auth/session/stable/activity"),
                  bind(&AuthEndpoints::activity));
}

void AuthEndpoints::addAccount(Account account) {
    m_accountsByEmail.insert(account.email, std::move(account));
}

// Migration takes the token out of m_legacyTokens alone, so the access entry made here keeps
// answering until its hour has passed. Its empty session id means there is no session whose
// revocation could end it earlier.
void AuthEndpoints::addLegacyToken(const QString& token, const QString& userId) {
    m_legacyTokens.insert(token, userId);
    // The legacy token also works as an access token (for the profile check).
    m_accessTokens.insert(token, AccessToken{QString(), userId, clock() + std::chrono::hours(1)});
}

// The caller picks the ids, so values of the generated form, such as session-1, can collide with a
// later sign-in. Inserting under an id already present replaces that session.
QString AuthEndpoints::openSession(const QString& userId, const QString& sessionId,
                                   const QString& refreshToken, const QString& mode) {
    Session session;
    session.sessionId = sessionId;
    session.userId = userId;
    session.refreshToken = refreshToken;
    session.mode = mode;
    session.refreshExpiresAt = clock() + refreshLifetime;
    m_sessions.insert(sessionId, session);
    return mintAccessToken(session);
}

// One counter serves all prefixes: the first sign-in yields session-1 and refresh-2, the next
// session-3 and refresh-4. Reordering the nextId calls therefore changes the ids that come out.
QString AuthEndpoints::nextId(const char* prefix) {
    return QString::fromLatin1(prefix) + QString::number(++m_idCounter);
}

// The token text is the key in m_accessTokens, so each one must be unique. The counter goes into
// the plain form (access-1, access-2) and into the JWT payload as n, which keeps two tokens apart
// even when they are minted for one user in the same second.
QString AuthEndpoints::mintAccessToken(const Session& session) {
    ++m_tokenCounter;
    const Instant expires = clock() + std::chrono::seconds(accessLifetimeSeconds);
    QString token;
    if (issueJwtAccessTokens) {
        const auto encode = [](const nlohmann::json& part) {
            return QString::fromLatin1(
                QByteArray::fromStdString(part.dump())
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        // exp is in whole seconds, so the division drops the fraction. The stored expiry keeps it
        // and can lie just under a second after exp.
        const qint64 exp = Iso8601::toMicroseconds(expires) / 1'000'000;
        // The third part is a fixed text, not a computed signature. Validity is decided by looking
        // up the whole token in m_accessTokens, never by decoding it.
        token = encode({{"alg", "none"}}) + QLatin1Char('.') +
                encode({{"sub", s(session.userId)}, {"exp", exp}, {"n", m_tokenCounter}}) +
                QStringLiteral(".sig");
    } else {
        token = QStringLiteral("access-%1").arg(m_tokenCounter);
    }
    m_accessTokens.insert(token, AccessToken{session.sessionId, session.userId, expires});
    return token;
}

// Accounts are keyed by e-mail, so finding one by user id needs a scan. The pointer leads into the
// hash and should not be kept across addAccount.
const AuthEndpoints::Account* AuthEndpoints::accountById(const QString& userId) const {
    for (const auto& account : m_accountsByEmail) {
        if (account.userId == userId) {
            return &account;
        }
    }
    return nullptr;
}

nlohmann::json AuthEndpoints::sessionReply(const Session& session,
                                           const QString& accessToken) const {
    nlohmann::json reply = {{"access_token", s(accessToken)},
                            {"refresh_token", s(session.refreshToken)},
                            {"session_id", s(session.sessionId)},
                            {"user_id", s(session.userId)},
                            {"refresh_expires_at", s(Iso8601::format(session.refreshExpiresAt))},
                            {"expires_in", accessLifetimeSeconds},
                            {"session_mode", s(session.mode)}};
    // The user object is left out when no account has this id, as with a session opened directly
    // for a user who was never added.
    if (const Account* account = accountById(session.userId)) {
        reply["user"] = {{"id", s(account->userId)},
                         {"email", s(account->email)},
                         {"nickname", s(account->nickname)}};
    }
    return reply;
}

// The pointer lets the refresh handlers change the stored session in place. It stays usable while
// they mint a token, because that inserts into m_accessTokens and leaves m_sessions alone.
AuthEndpoints::Session* AuthEndpoints::sessionByRefreshToken(const QString& refreshToken) {
    for (auto& session : m_sessions) {
        if (session.refreshToken == refreshToken) {
            return &session;
        }
    }
    return nullptr;
}

bool AuthEndpoints::isAccessTokenValid(const QByteArray& token) const {
    const auto it = m_accessTokens.constFind(QString::fromUtf8(token));
    // The end of the lifetime is exclusive: with 3600 seconds, a token minted at 12:00:00 passes
    // at 12:59:59 and fails at 13:00:00.
    if (it == m_accessTokens.constEnd() || it->expiresAt <= clock()) {
        return false;
    }
    if (!it->sessionId.isEmpty()) {
        const auto session = m_sessions.constFind(it->sessionId);
        return session != m_sessions.constEnd() && !session->revoked;
    }
    return true;
}

std::optional<QString> AuthEndpoints::userOfAccessToken(const QByteArray& token) const {
    if (!isAccessTokenValid(token)) {
        return std::nullopt;
    }
    return m_accessTokens.value(QString::fromUtf8(token)).userId;
}

const AuthEndpoints::Account* AuthEndpoints::accountByEmail(const QString& email) const {
    const auto it = m_accountsByEmail.constFind(email);
    return it == m_accountsByEmail.constEnd() ? nullptr : &*it;
}

// Checks neither expiry nor revocation, so a handler that needs a live token asks
// isAccessTokenValid first, as activity does. The result is a copy; changes have to be written to
// m_sessions.
std::optional<AuthEndpoints::Session>
AuthEndpoints::sessionOfAccessToken(const QByteArray& token) const {
    const auto it = m_accessTokens.constFind(QString::fromUtf8(token));
    if (it == m_accessTokens.constEnd()) {
        return std::nullopt;
    }
    const auto session = m_sessions.constFind(it->sessionId);
    return session == m_sessions.constEnd() ? std::nullopt : std::optional<Session>(*session);
}

Reply AuthEndpoints::login(const RecordedRequest& request) {
    const auto body = request.json();
    const auto email = fields::text(body, "email");
    const auto password = fields::text(body, "password");
    // device_id has to be present, but it is neither stored nor compared.
    if (!email || !password || !fields::text(body, "device_id")) {
        return Reply::error(400, QStringLiteral("INVALID_REQUEST"));
    }
    const auto account = m_accountsByEmail.constFind(*email);
    // An unknown e-mail and a wrong password get the same reply. The lookup is by exact text, so
    // letter case counts.
    if (account == m_accountsByEmail.constEnd() || account->password != *password) {
        return Reply::error(401, QStringLiteral("INVALID_CREDENTIALS"));
    }
    Session session;
    // mode keeps its default rotation_v1, so the session has to pass stableUpgrade before
    // stableRefresh or activity accepts it.
    session.sessionId = nextId("session-");
    session.userId = account->userId;
    session.refreshToken = nextId("refresh-");
    session.refreshExpiresAt = clock() + refreshLifetime;
    m_sessions.insert(session.sessionId, session);
    const QString access = mintAccessToken(session);
    return Reply::json(200, {{"access_token", s(access)},
                             {"user_id", s(session.userId)},
                             {"refresh_token", s(session.refreshToken)},
                             {"session_id", s(session.sessionId)},
                             {"refresh_expires_at", s(Iso8601::format(session.refreshExpiresAt))},
                             {"expires_in", accessLifetimeSeconds}});
}

Reply AuthEndpoints::logout(const RecordedRequest& request) {
    // An expired token still finds its session and revokes it. A token without a session gets the
    // same 200, so signing out twice gives the same answer.
    const auto session = sessionOfAccessToken(request.bearerToken());
    if (session) {
        m_sessions[session->sessionId].revoked = true;
    }
    return Reply::json(200, nlohmann::json::object());
}

Reply AuthEndpoints::profile(const RecordedRequest& request) {
    const QByteArray token = request.bearerToken();
    if (!isAccessTokenValid(token)) {
        return Reply::error(401, QStringLiteral("UNAUTHORIZED"));
    }
    const QString userId = m_accessTokens.value(QString::fromUtf8(token)).userId;
    // Null for a user who was never added, for example behind a legacy token; the reply then
    // carries a placeholder address and a null nickname.
    const Account* account = accountById(userId);
    // Accounts hold no dates, so both come from the clock at the time of the request and change
    // from call to call.
    const std::string created = s(Iso8601::format(clock()));
    return Reply::json(
        200,
        {{"email", account ? s(account->email) : std::string("user@example.test")},
         {"nickname", account ? nlohmann::json(s(account->nickname)) : nlohmann::json(nullptr)},
         {"has_password", true},
         {"is_google_linked", false},
         {"is_apple_linked", false},
         {"created_at", created},
         {"updated_at", created}});
}

Reply AuthEndpoints::migrate(const RecordedRequest& request) {
    // With the switch off the token is not touched, so it can still be migrated once the switch is
    // on again.
    if (!migrationSupported) {
        return Reply::error(404, QStringLiteral("NOT_FOUND"));
    }
    const auto token = fields::text(request.json(), "legacy_token");
    if (!token || !m_legacyTokens.contains(*token)) {
        return Reply::error(401, QStringLiteral("REFRESH_TOKEN_INVALID"));
    }
    Session session;
    session.sessionId = nextId("session-");
    // take removes the token as it reads the user id, so a second migration with the same token
    // gets 401.
    session.userId = m_legacyTokens.take(*token);
    session.refreshToken = nextId("refresh-");
    session.refreshExpiresAt = clock() + refreshLifetime;
    m_sessions.insert(session.sessionId, session);
    return Reply::json(200, sessionReply(session, mintAccessToken(session)));
}

Reply AuthEndpoints::capabilities(const RecordedRequest&) {
    if (!stableSessionsSupported) {
        return Reply::error(404, QStringLiteral("NOT_FOUND"));
    }
    return Reply::json(200, {{"session_mode", "stable_v2"}});
}

// Changes only the mode and the expiry, so the client goes on with the session id and refresh
// token it already holds. Repeating the call renews the expiry and mints another access token.
Reply AuthEndpoints::stableUpgrade(const RecordedRequest& request) {
    const auto token = fields::text(request.json(), "refresh_token");
    Session* session = token ? sessionByRefreshToken(*token) : nullptr;
    if (!session || session->revoked) {
        return Reply::error(401, QStringLiteral("REFRESH_TOKEN_INVALID"));
    }
    session->mode = QStringLiteral("stable_v2");
    session->refreshExpiresAt = clock() + refreshLifetime;
    return Reply::json(200, sessionReply(*session, mintAccessToken(*session)));
}

// Moves no expiry: with the default 30 days, a session that sees neither activity nor another
// upgrade stops refreshing 30 days after its upgrade, however often it was refreshed in between.
Reply AuthEndpoints::stableRefresh(const RecordedRequest& request) {
    const auto token = fields::text(request.json(), "refresh_token");
    Session* session = token ? sessionByRefreshToken(*token) : nullptr;
    if (!session || session->revoked) {
        return Reply::error(401, QStringLiteral("REFRESH_TOKEN_INVALID"));
    }
    // The mode is tested before the expiry, so an expired rotation_v1 session gets 409 and not
    // 401.
    if (session->mode != QStringLiteral("stable_v2")) {
        return Reply::error(409, QStringLiteral("SESSION_NOT_STABLE"));
    }
    if (session->refreshExpiresAt <= clock()) {
        return Reply::error(401, QStringLiteral("SESSION_EXPIRED"));
    }
    return Reply::json(200, sessionReply(*session, mintAccessToken(*session)));
}

Reply AuthEndpoints::legacyRefresh(const RecordedRequest& request) {
    const auto body = request.json();
    const auto token = fields::text(body, "refresh_token");
    const auto key = fields::text(body, "idempotency_key");
    if (!token || !key) {
        return Reply::error(400, QStringLiteral("INVALID_REQUEST"));
    }
    // This has to come before the reuse check: the first call retired the token it was sent, so a
    // retry with the same key and token would otherwise be refused as reused. The key alone
    // selects the stored reply, and the retry receives the same new tokens.
    if (const auto replay = m_idempotentReplies.constFind(*key);
        replay != m_idempotentReplies.constEnd()) {
        return *replay;
    }
    // Searched before the current tokens, so that a replaced token is told apart from an unknown
    // one. Once refresh-2 has become refresh-3, sending refresh-2 with a new key ends here.
    for (const auto& session : m_sessions) {
        if (session.retiredRefreshTokens.contains(*token)) {
            return Reply::error(401, QStringLiteral("REFRESH_TOKEN_REUSED"));
        }
    }
    Session* session = sessionByRefreshToken(*token);
    if (!session || session->revoked) {
        return Reply::error(401, QStringLiteral("REFRESH_TOKEN_INVALID"));
    }
    // The old token must be saved before the next line overwrites it, or its later use could not
    // be recognised.
    session->retiredRefreshTokens.append(session->refreshToken);
    session->refreshToken = nextId("refresh-");
    session->refreshExpiresAt = clock() + refreshLifetime;
    Reply reply = Reply::json(200, sessionReply(*session, mintAccessToken(*session)));
    // Failed calls return earlier and are not stored, so their key stays free for another try.
    m_idempotentReplies.insert(*key, reply);
    return reply;
}

Reply AuthEndpoints::activity(const RecordedRequest& request) {
    const QByteArray token = request.bearerToken();
    if (!isAccessTokenValid(token)) {
        return Reply::error(401, QStringLiteral("UNAUTHORIZED"));
    }
    const auto session = sessionOfAccessToken(token);
    // A legacy token can pass the validity check above, but it has no session and so ends here
    // with 409.
    if (!session || session->mode != QStringLiteral("stable_v2")) {
        return Reply::error(409, QStringLiteral("SESSION_NOT_STABLE"));
    }
    Session& stored = m_sessions[session->sessionId];
    stored.refreshExpiresAt = clock() + refreshLifetime;
    return Reply::json(200, {{"session_mode", "stable_v2"},
                             {"refresh_expires_at", s(Iso8601::format(stored.refreshExpiresAt))}});
}

} // namespace fakeservice
