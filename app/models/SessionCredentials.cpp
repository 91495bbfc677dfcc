/*
 * Converts a signed-in session to and from its JSON record. Reading goes from text to a
 * size-bounded parse, then to field checks, and only a record that passes them all reaches the
 * constructor. The constructor registers both tokens as secrets. Readers report bad input as an
 * empty result, not as an exception.
 */
#include "app/models/SessionCredentials.h"

#include "toolkit/core/BoundedJson.h"
#include "toolkit/logging/SecretRegistry.h"

#include <nlohmann/json.hpp>

namespace {

QString toQString(const std::string& s) {
    return QString::fromStdString(s);
}

// A string value of `map[key]`, nothing when absent or null; throws for another JSON type.
std::optional<QString> optionalString(const nlohmann::json& map, const char* key) {
    // Missing and null are both "nothing", which matches optionalJson writing null for an absent
    // value. The exception for another type is caught in fromJson.
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw std::invalid_argument("wrong type");
    }
    return toQString(it->get<std::string>());
}

nlohmann::ordered_json optionalJson(const std::optional<QString>& value) {
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

} // namespace

// Stores the values as given, without checking for empty text; those checks are in fromJson. The
// tokens are registered from the members because the parameters have already been moved from.
SessionCredentials::SessionCredentials(QString sessionMode, QString accessToken,
                                       QString refreshToken, QString sessionId, QString userId,
                                       QString userEmail, QString loginType,
                                       Instant refreshExpiresAt, QString deviceId,
                                       std::optional<Instant> accessExpiresAt,
                                       std::optional<QString> userName,
                                       std::optional<QString> userPhotoUrl)
    : m_sessionMode(std::move(sessionMode))
    , m_accessToken(std::move(accessToken))
    , m_refreshToken(std::move(refreshToken))
    , m_sessionId(std::move(sessionId))
    , m_userId(std::move(userId))
    , m_userEmail(std::move(userEmail))
    , m_loginType(std::move(loginType))
    , m_refreshExpiresAt(refreshExpiresAt)
    , m_deviceId(std::move(deviceId))
    , m_accessExpiresAt(accessExpiresAt)
    , m_userName(std::move(userName))
    , m_userPhotoUrl(std::move(userPhotoUrl)) {
    // Every record, loaded, signed in or refreshed, passes here.
    toolkit::registerSecret(m_accessToken);
    toolkit::registerSecret(m_refreshToken);
}

nlohmann::ordered_json SessionCredentials::toJson() const {
    nlohmann::ordered_json json;
    json["version"] = 1;
    json["session_mode"] = m_sessionMode.toStdString();
    json["access_token"] = m_accessToken.toStdString();
    json["refresh_token"] = m_refreshToken.toStdString();
    json["session_id"] = m_sessionId.toStdString();
    json["user_id"] = m_userId.toStdString();
    json["user_email"] = m_userEmail.toStdString();
    json["login_type"] = m_loginType.toStdString();
    json["refresh_expires_at"] = Iso8601::format(m_refreshExpiresAt).toStdString();
    json["device_id"] = m_deviceId.toStdString();
    // The key is written even without a value, as null, and fromJson reads that null back as
    // absent.
    json["access_expires_at"] =
        m_accessExpiresAt
            ? nlohmann::ordered_json(Iso8601::format(*m_accessExpiresAt).toStdString())
            : nlohmann::ordered_json(nullptr);
    json["user_name"] = optionalJson(m_userName);
    json["user_photo_url"] = optionalJson(m_userPhotoUrl);
    return json;
}

QString SessionCredentials::encode() const {
    return QString::fromStdString(toJson().dump());
}

std::optional<SessionCredentials> SessionCredentials::fromJson(const nlohmann::json& map) {
    if (!map.is_object()) {
        return std::nullopt;
    }
    try {
        // A record without a mode counts as rotation_v1. A mode that is present but is neither of
        // the two known texts, an empty one included, is refused.
        const QString mode = optionalString(map, "session_mode").value_or(kRotationV1);
        if (mode != kRotationV1 && mode != kStableV2) {
            return std::nullopt;
        }
        // The order matters: the values are used by index below, with 6 as the refresh expiry and
        // 7 as the device id. A key added or moved here means changing those indexes and the array
        // size.
        const char* requiredKeys[] = {
            "access_token", "refresh_token", "session_id",         "user_id",
            "user_email",   "login_type",    "refresh_expires_at", "device_id"};
        QString required[8];
        for (int i = 0; i < 8; ++i) {
            auto value = optionalString(map, requiredKeys[i]);
            // Missing, null and empty all refuse the record, so a session read from JSON has text
            // in each required field.
            if (!value || value->isEmpty()) {
                return std::nullopt;
            }
            required[i] = *value;
        }
        const auto refreshExpiresAt = Iso8601::parse(required[6]);
        if (!refreshExpiresAt) {
            return std::nullopt;
        }
        std::optional<Instant> accessExpiresAt;
        // An absent access expiry is accepted, but one that is present and cannot be parsed
        // refuses the whole record instead of being taken as absent.
        if (const auto text = optionalString(map, "access_expires_at")) {
            accessExpiresAt = Iso8601::parse(*text);
            if (!accessExpiresAt) {
                return std::nullopt;
            }
        }
        // The parsed refresh expiry takes the place of required[6], so the index jumps from 5 to
        // 7. The name and photo address are optional and may even be empty text.
        return SessionCredentials(mode, required[0], required[1], required[2], required[3],
                                  required[4], required[5], *refreshExpiresAt, required[7],
                                  accessExpiresAt, optionalString(map, "user_name"),
                                  optionalString(map, "user_photo_url"));
    } catch (const std::exception&) {
        // A field of the wrong JSON type ends here, so the caller sees the same empty result as
        // for a missing field.
        return std::nullopt;
    }
}

std::optional<SessionCredentials>
SessionCredentials::fromJsonString(const std::optional<QString>& text) {
    // No text and blank text both mean no session, and the parser is not called.
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    const auto decoded = toolkit::BoundedJson::parse(text->toStdString());
    if (decoded.is_discarded() || !decoded.is_object()) {
        return std::nullopt;
    }
    return fromJson(decoded);
}

SessionCredentials SessionCredentials::copyWith(Instant refreshExpiresAt) const {
    // The copy does not run the constructor that registers secrets, which is fine because both
    // tokens are unchanged and were registered with the source record.
    SessionCredentials copy = *this;
    copy.m_refreshExpiresAt = refreshExpiresAt;
    return copy;
}
