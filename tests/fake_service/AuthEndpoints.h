#pragma once

#include "app/core/time/Iso8601.h"
#include "tests/fake_service/FakeService.h"

#include <QHash>

#include <functional>

namespace fakeservice {

// The sign-in, session and refresh endpoints: e-mail sign-in and sign-out, the profile check,
// the legacy migration, the stable-session capability, upgrade, refresh and activity, and the
// rotating refresh with idempotency keys.
class AuthEndpoints {
public:
    struct Account {
        QString userId;
        QString email;
        QString password;
        QString nickname;
    };
    struct Session {
        QString sessionId;
        QString userId;
        QString refreshToken;
        QString mode = QStringLiteral("rotation_v1");
        Instant refreshExpiresAt;
        bool revoked = false;
        QStringList retiredRefreshTokens;
    };

    explicit AuthEndpoints(FakeService& service);

    void addAccount(Account account);
    // A legacy per-field token of an earlier version that migration accepts.
    void addLegacyToken(const QString& token, const QString& userId);
    // Opens a session directly (as if signed in before) and answers its first access token.
    QString openSession(const QString& userId, const QString& sessionId,
                        const QString& refreshToken, const QString& mode);

    // Settings of what the service issues.
    std::function<Instant()> clock = [] { return Iso8601::nowUtc(); };
    qint64 accessLifetimeSeconds = 3600;
    std::chrono::seconds refreshLifetime = std::chrono::hours(24 * 30);
    bool issueJwtAccessTokens = false; // three-part tokens with an "exp" payload
    bool stableSessionsSupported = true;
    bool migrationSupported = true;

    const QHash<QString, Session>& sessions() const { return m_sessions; }
    bool isAccessTokenValid(const QByteArray& token) const;
    // Session of an access token, when it is known.
    std::optional<Session> sessionOfAccessToken(const QByteArray& token) const;
    int issuedAccessTokens() const { return m_tokenCounter; }
    // The user a valid access token was issued to (for the other endpoint families).
    std::optional<QString> userOfAccessToken(const QByteArray& token) const;
    const Account* accountByEmail(const QString& email) const;
    const Account* accountById(const QString& userId) const;

private:
    struct AccessToken {
        QString sessionId;
        QString userId;
        Instant expiresAt;
    };

    Reply login(const RecordedRequest& request);
    Reply logout(const RecordedRequest& request);
    Reply profile(const RecordedRequest& request);
    Reply migrate(const RecordedRequest& request);
    Reply capabilities(const RecordedRequest& request);
    Reply stableUpgrade(const RecordedRequest& request);
    Reply stableRefresh(const RecordedRequest& request);
    Reply legacyRefresh(const RecordedRequest& request);
    Reply activity(const RecordedRequest& request);

    QString mintAccessToken(const Session& session);
    QString nextId(const char* prefix);
    nlohmann::json sessionReply(const Session& session, const QString& accessToken) const;
    Session* sessionByRefreshToken(const QString& refreshToken);

    QHash<QString, Account> m_accountsByEmail;
    QHash<QString, QString> m_legacyTokens;
    QHash<QString, Session> m_sessions;
    QHash<QString, AccessToken> m_accessTokens;
    QHash<QString, Reply> m_idempotentReplies;
    int m_tokenCounter = 0;
    int m_idCounter = 0;
};

} // namespace fakeservice
