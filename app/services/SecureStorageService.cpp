/*
 * Keeps the signed-in session, the device id and a few settings, with secrets in the keychain and
 * flags in the preferences. Session reads and saves pass a gate built on block flags:
 * clearLoginInfo raises a flag before it deletes and drops it only after the deletion is
 * confirmed, so an interrupted clearing keeps the old session from being restored. The gate throws
 * AuthStorageClearException, whereas saveSession and clearLoginInfo turn store failures into
 * false. Secrets created here are read back from the keychain before they are handed out.
 */
#include "app/services/SecureStorageService.h"

#include "app/services/AuthStorageClearException.h"
#include "toolkit/core/BoundedJson.h"
#include "toolkit/core/Errors.h"
#include "toolkit/logging/SecretRegistry.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace {

const QString kUndecodable = QStringLiteral("Stored session cannot be decoded");

} // namespace

SecureStorageService::SecureStorageService(std::shared_ptr<toolkit::SecureStorage> keychain,
                                           std::shared_ptr<toolkit::Preferences> preferences)
    : m_keychain(std::move(keychain))
    , m_preferences(std::move(preferences)) {}

// clearLoginInfo both deletes and verifies by this list, so a new session entry must be added here
// or it survives a sign-out. The upgrade marker belongs to it because it holds a refresh token;
// the device id is left out and outlives the session.
const QStringList& SecureStorageService::sessionEntryKeys() {
    static const QStringList keys = {kSessionV2,       kSessionV1,          kUpgradePending,
                                     kLegacyAuthToken, kLegacyUserId,       kLegacyUserEmail,
                                     kLegacyUserName,  kLegacyUserPhotoUrl, kLegacyLoginType};
    return keys;
}

QString SecureStorageService::generateSecret() {
    // sodium_init returns 0 on first success and 1 when already initialised, so only a negative
    // result is a failure.
    if (sodium_init() < 0) {
        throw toolkit::StateError(QStringLiteral("Secure random source unavailable"));
    }
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    const QByteArray raw(reinterpret_cast<const char*>(bytes), sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    // 32 bytes are 256 bits, or 42.67 characters of 6 bits, which gives 43 once the single padding
    // sign is dropped.
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<bool> SecureStorageService::isSessionRestoreBlocked() {
    try {
        // Picks up a flag written through another instance before deciding.
        m_preferences->reload();
        if (m_preferences->getBool(kRestoreBlockedV2).value_or(false)) {
            co_return true;
        }
        // Once a V2 session has been saved, the V1 flag no longer counts: V1 true with the
        // namespace set gives false, and without it gives true.
        if (m_preferences->getBool(kNamespaceV2).value_or(false)) {
            co_return false;
        }
        co_return m_preferences->getBool(kRestoreBlockedV1).value_or(false);
    } catch (...) {
        // An unreadable store is reported as an exception, so no caller goes on to restore a
        // session without knowing the flag.
        throw AuthStorageClearException();
    }
}

QCoro::Task<void> SecureStorageService::requireSessionRestoreAllowed() {
    // Awaited outside the condition: GCC 12 leaks the frame of a co_await inside an if.
    const bool blocked = co_await isSessionRestoreBlocked();
    if (blocked) {
        throw AuthStorageClearException();
    }
}

// Looks at V1 only when V2 is absent. Returns nothing if V1 is absent or empty too, and throws
// FormatError for text that does not decode.
QCoro::Task<std::optional<SessionCredentials>> SecureStorageService::readSession() {
    co_await requireSessionRestoreAllowed();
    std::optional<QString> text = co_await m_keychain->read(kSessionV2);
    if (text) {
        // A damaged V2 entry is an error and not a reason to fall back, since V1 could hold an
        // older session.
        if (!SessionCredentials::fromJsonString(text)) {
            throw toolkit::FormatError(kUndecodable);
        }
    } else {
        text = co_await m_keychain->read(kSessionV1);
    }
    auto credentials = SessionCredentials::fromJsonString(text);
    if (!credentials && text && !text->isEmpty()) {
        throw toolkit::FormatError(kUndecodable);
    }
    // A clearing that started while the keychain was being read still wins.
    co_await requireSessionRestoreAllowed();
    co_return credentials;
}

QCoro::Task<bool> SecureStorageService::saveSession(SessionCredentials credentials) {
    // Stays outside the try, so a blocked store reaches the caller as an exception and not as a
    // plain false.
    co_await requireSessionRestoreAllowed();
    try {
        co_return co_await saveSessionChecked(std::move(credentials));
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> SecureStorageService::saveSessionChecked(SessionCredentials credentials) {
    co_await m_keychain->write(kSessionV2, credentials.encode());
    // Compares what the keychain really holds, field by field. A mismatch returns false but leaves
    // the written entry in place.
    const auto stored = SessionCredentials::fromJsonString(co_await m_keychain->read(kSessionV2));
    if (!stored) {
        co_return false;
    }
    if (stored->accessToken() != credentials.accessToken() ||
        stored->refreshToken() != credentials.refreshToken() ||
        stored->sessionId() != credentials.sessionId() ||
        stored->sessionMode() != credentials.sessionMode() ||
        stored->userId() != credentials.userId() || stored->deviceId() != credentials.deviceId() ||
        stored->refreshExpiresAt() != credentials.refreshExpiresAt()) {
        co_return false;
    }
    // Set only after the entry is verified, because from here on the V1 block flag is ignored.
    if (!m_preferences->setBool(kNamespaceV2, true)) {
        co_return false;
    }
    // A stable session completes the upgrade, so its marker must go; other modes leave the marker
    // alone.
    if (credentials.sessionMode() == SessionCredentials::kStableV2) {
        co_await m_keychain->remove(kUpgradePending);
    }
    co_return true;
}

// Returns true only if each session entry is confirmed gone and the flags are removed. On an
// earlier failure the V2 flag, if it could be set, stays and keeps restoring blocked.
QCoro::Task<bool> SecureStorageService::clearLoginInfo() {
    bool preferencesAvailable = true;
    try {
        m_preferences->reload();
        m_preferences->setBool(kRestoreBlockedV2, true); // a failing set is tolerated here
    } catch (...) {
        preferencesAvailable = false;
    }
    // One entry that cannot be removed must not stop the others from being deleted; the read loop
    // below finds what is left.
    for (const QString& key : sessionEntryKeys()) {
        try {
            co_await m_keychain->remove(key);
        } catch (...) {
        }
    }
    try {
        for (const QString& key : sessionEntryKeys()) {
            if (co_await m_keychain->read(key)) {
                co_return false;
            }
        }
        // The keychain is emptied even without working preferences, but success cannot be claimed
        // when the flag state is unknown.
        if (!preferencesAvailable) {
            co_return false;
        }
        for (const QString& key : {kLastLoginTime, kRestoreBlockedV2, kRestoreBlockedV1}) {
            if (!m_preferences->remove(key)) {
                co_return false;
            }
        }
        // Reads the store afresh to confirm that the block flag is really gone.
        m_preferences->reload();
        co_return !m_preferences->getBool(kRestoreBlockedV2).value_or(false);
    } catch (...) {
        co_return false;
    }
}

// Returns the current session as JSON, or else rebuilds one from the legacy entries, using the
// entry keys as field names.
QCoro::Task<std::optional<nlohmann::ordered_json>> SecureStorageService::getLoginInfo() {
    if (auto credentials = co_await readSession()) {
        co_return credentials->toJson();
    }
    m_preferences->reload();
    // The per-field session of earlier versions lives in the keychain; only the time of the last
    // sign-in was a preference.
    std::optional<QString> values[6];
    const QString keys[6] = {kLegacyAuthToken, kLegacyUserId,       kLegacyUserEmail,
                             kLegacyUserName,  kLegacyUserPhotoUrl, kLegacyLoginType};
    for (int i = 0; i < 6; ++i) {
        values[i] = co_await m_keychain->read(keys[i]);
    }
    // Registered right after reading, even if the session turns out to be incomplete below.
    if (values[0]) {
        toolkit::registerSecret(*values[0]);
    }
    // Token, user id, email and login type must be present and non-empty. Name (3) and photo URL
    // (4) may be missing and become null.
    for (int required : {0, 1, 2, 5}) {
        if (!values[required] || values[required]->isEmpty()) {
            co_return std::nullopt;
        }
    }
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (int i = 0; i < 6; ++i) {
        map[keys[i].toStdString()] = values[i] ? nlohmann::ordered_json(values[i]->toStdString())
                                               : nlohmann::ordered_json(nullptr);
    }
    const auto lastLogin = m_preferences->getString(kLastLoginTime);
    map[kLastLoginTime.toStdString()] = lastLogin ? nlohmann::ordered_json(lastLogin->toStdString())
                                                  : nlohmann::ordered_json(nullptr);
    // Repeats the gate, as a clearing may have begun during the reads above.
    co_await requireSessionRestoreAllowed();
    co_return map;
}

// The session is saved before the marker, because saving a stable session removes any marker.
// Returns true only if the marker reads back unchanged.
QCoro::Task<bool> SecureStorageService::prepareStableUpgrade(SessionCredentials credentials) {
    co_await requireSessionRestoreAllowed();
    if (!co_await saveSession(credentials)) {
        co_return false;
    }
    nlohmann::ordered_json marker;
    marker["session_id"] = credentials.sessionId().toStdString();
    marker["refresh_token"] = credentials.refreshToken().toStdString();
    const QString text = QString::fromStdString(marker.dump());
    co_await m_keychain->write(kUpgradePending, text);
    co_return (co_await m_keychain->read(kUpgradePending)) == text;
}

// The marker counts only for the very session and refresh token it was written for; after a token
// change it no longer matches.
QCoro::Task<bool> SecureStorageService::hasStableUpgradePending(SessionCredentials credentials) {
    co_await requireSessionRestoreAllowed();
    const auto text = co_await m_keychain->read(kUpgradePending);
    if (!text) {
        co_return false;
    }
    const auto marker = toolkit::BoundedJson::parse(text->toStdString());
    if (marker.is_discarded() || !marker.is_object()) {
        throw toolkit::FormatError(QStringLiteral("Stable upgrade marker cannot be decoded"));
    }
    // A missing or non-string field yields nullopt, which differs even from an empty string, so it
    // cannot match by accident.
    const auto field = [&](const char* key) -> std::optional<QString> {
        const auto it = marker.find(key);
        if (it == marker.end() || !it->is_string()) {
            return std::nullopt;
        }
        return QString::fromStdString(it->get<std::string>());
    };
    co_return field("session_id") == credentials.sessionId() &&
        field("refresh_token") == credentials.refreshToken();
}

// Returns the stored value if it is long enough, and otherwise replaces it with a new secret.
// Throws StateError with the failure text when the read-back differs.
QCoro::Task<QString> SecureStorageService::createVerified(QString key, int minimumLength,
                                                          QString failure) {
    const auto stored = co_await m_keychain->read(key);
    if (stored && !stored->isEmpty() && stored->size() >= minimumLength) {
        co_return *stored;
    }
    const QString created = generateSecret();
    co_await m_keychain->write(key, created);
    if ((co_await m_keychain->read(key)) != created) {
        throw toolkit::StateError(failure);
    }
    co_return created;
}

// A minimum of 1 keeps whatever non-empty id is already stored, whatever its length.
QCoro::Task<QString> SecureStorageService::getOrCreateDeviceId() {
    co_return co_await m_deviceIdFlight.run([this] {
        return createVerified(kDeviceId, 1,
                              QStringLiteral("Device id could not be verified after writing"));
    });
}

// A stored value shorter than 43 characters is replaced, unlike a short device id.
QCoro::Task<QString> SecureStorageService::getOrCreateDeletionNoticeCapability() {
    co_return co_await m_capabilityFlight.run([this] {
        return createVerified(kDeletionCapability, kGeneratedLength,
                              QStringLiteral("Deletion notice capability could not be verified"));
    });
}

QCoro::Task<std::optional<QString>> SecureStorageService::readDeletionNoticeCapability() {
    co_return co_await m_keychain->read(kDeletionCapability);
}

QCoro::Task<void> SecureStorageService::clearDeletionNoticeCapability() {
    co_await m_keychain->remove(kDeletionCapability);
}

// Empties the preferences except for the V2 block flag, which must survive so that an unfinished
// sign-out stays blocked. The keychain's session entries and device id are not touched.
QCoro::Task<bool> SecureStorageService::clearNonAuthenticationData() {
    try {
        co_await m_keychain->remove(kDeletionCapability);
        if (co_await m_keychain->read(kDeletionCapability)) {
            co_return false;
        }
        m_preferences->reload();
        for (const QString& key : m_preferences->keys()) {
            if (key != kRestoreBlockedV2 && !m_preferences->remove(key)) {
                co_return false;
            }
        }
        // Lists the keys again after a reload, so a removal that did not last is reported as
        // false.
        m_preferences->reload();
        for (const QString& key : m_preferences->keys()) {
            if (key != kRestoreBlockedV2) {
                co_return false;
            }
        }
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> SecureStorageService::isAutoEnterFloatingModeEnabled() {
    try {
        m_preferences->reload();
        // An unset or unreadable setting counts as switched off.
        co_return m_preferences->getBool(kAutoEnterFloatingMode).value_or(false);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> SecureStorageService::setAutoEnterFloatingModeEnabled(bool enabled) {
    try {
        // A write that did not reach the file is a failure, not a success.
        co_return m_preferences->setBool(kAutoEnterFloatingMode, enabled);
    } catch (...) {
        co_return false;
    }
}
