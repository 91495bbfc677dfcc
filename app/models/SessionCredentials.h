/*
 * Describes the session record: read-only getters over private fields, JSON writers, and two
 * readers that return nothing for a record they cannot accept. A new refresh expiry is set by
 * making a copy, which leaves the source record as it was.
 */
#pragma once

#include "app/core/time/Iso8601.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

// One signed-in session as it is kept in the keychain. Immutable: changes make a new record.
// Holds both tokens: never log it, its JSON or its encoded text.
class SessionCredentials {
public:
    // These texts are stored in the record and compared on reading, so changing one would make
    // saved sessions with the old text unreadable.
    static inline const QString kRotationV1 = QStringLiteral("rotation_v1");
    static inline const QString kStableV2 = QStringLiteral("stable_v2");

    // Most arguments are plain strings, so two swapped ones still compile; check the order at each
    // call.
    SessionCredentials(QString sessionMode, QString accessToken, QString refreshToken,
                       QString sessionId, QString userId, QString userEmail, QString loginType,
                       Instant refreshExpiresAt, QString deviceId,
                       std::optional<Instant> accessExpiresAt = std::nullopt,
                       std::optional<QString> userName = std::nullopt,
                       std::optional<QString> userPhotoUrl = std::nullopt);

    const QString& sessionMode() const { return m_sessionMode; }
    const QString& accessToken() const { return m_accessToken; }
    const QString& refreshToken() const { return m_refreshToken; }
    const QString& sessionId() const { return m_sessionId; }
    const QString& userId() const { return m_userId; }
    const QString& userEmail() const { return m_userEmail; }
    const QString& loginType() const { return m_loginType; }
    Instant refreshExpiresAt() const { return m_refreshExpiresAt; }
    const QString& deviceId() const { return m_deviceId; }
    const std::optional<Instant>& accessExpiresAt() const { return m_accessExpiresAt; }
    const std::optional<QString>& userName() const { return m_userName; }
    const std::optional<QString>& userPhotoUrl() const { return m_userPhotoUrl; }

    // Keys keep the order in which they are written, and encode gives the same object as compact
    // text.
    nlohmann::ordered_json toJson() const;
    QString encode() const;

    static std::optional<SessionCredentials> fromJson(const nlohmann::json& map);
    static std::optional<SessionCredentials> fromJsonString(const std::optional<QString>& text);

    SessionCredentials copyWith(Instant refreshExpiresAt) const;

private:
    // The fields are not const because copyWith changes one on its own copy; the getters give no
    // way to modify them.
    QString m_sessionMode;
    QString m_accessToken;
    QString m_refreshToken;
    QString m_sessionId;
    QString m_userId;
    QString m_userEmail;
    QString m_loginType;
    Instant m_refreshExpiresAt;
    QString m_deviceId;
    std::optional<Instant> m_accessExpiresAt;
    std::optional<QString> m_userName;
    std::optional<QString> m_userPhotoUrl;
};
