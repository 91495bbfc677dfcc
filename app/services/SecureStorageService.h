/*
 * Declares the storage behind sign-in, with the key names of both stores. Sessions, the upgrade
 * marker, the device id and the deletion capability are keychain entries, while the block flags,
 * the last sign-in time and the floating mode setting are preferences. The session methods consult
 * the block flags first, so a caller must be ready for AuthStorageClearException as well as for a
 * false result. Stored data depends on the key strings: changing one orphans what is already saved
 * under it.
 */
#pragma once

#include "app/services/AuthStorage.h"
#include "toolkit/async/SingleFlight.h"
#include "toolkit/plugins/preferences/Preferences.h"
#include "toolkit/plugins/secure_storage/SecureStorage.h"

#include <memory>

// The library's one gateway to the keychain and the preference store. Holds no state but the
// two stores (and the running id generators); every keychain write is read back and compared.
class SecureStorageService final : public AuthStorage {
public:
    // Holds the whole session as one JSON text and is the only session entry that is still
    // written.
    static inline const QString kSessionV2 = QStringLiteral("session_credentials_v2");
    // Read only as a fallback when the V2 entry is absent, and deleted on clearing.
    static inline const QString kSessionV1 = QStringLiteral("session_credentials_v1");
    // JSON with session_id and refresh_token, tying a pending upgrade to one exact session.
    static inline const QString kUpgradePending = QStringLiteral("session_upgrade_pending_v2");
    static inline const QString kDeviceId = QStringLiteral("device_id");
    static inline const QString kDeletionCapability =
        QStringLiteral("account_deletion_notice_capability_v1");
    // This and the five keys below form the older session of one entry per field; getLoginInfo
    // also uses them as JSON field names.
    static inline const QString kLegacyAuthToken = QStringLiteral("auth_token");
    static inline const QString kLegacyUserId = QStringLiteral("user_id");
    static inline const QString kLegacyUserEmail = QStringLiteral("user_email");
    static inline const QString kLegacyUserName = QStringLiteral("user_name");
    static inline const QString kLegacyUserPhotoUrl = QStringLiteral("user_photo_url");
    static inline const QString kLegacyLoginType = QStringLiteral("login_type");

    // True while a clearing is unfinished; it overrules the other two flags.
    static inline const QString kRestoreBlockedV2 =
        QStringLiteral("auth_session_restore_blocked_v2");
    // Set after a verified V2 save, and makes the V1 block flag irrelevant.
    static inline const QString kNamespaceV2 = QStringLiteral("auth_session_namespace_v2");
    static inline const QString kRestoreBlockedV1 =
        QStringLiteral("auth_session_restore_blocked_v1");
    static inline const QString kLastLoginTime = QStringLiteral("last_login_time");
    static inline const QString kAutoEnterFloatingMode = QStringLiteral("auto_enter_floating_mode");

    // Must equal the length that generateSecret returns; a larger value would make each call
    // replace the stored capability.
    static constexpr int kGeneratedLength = 43;

    SecureStorageService(std::shared_ptr<toolkit::SecureStorage> keychain,
                         std::shared_ptr<toolkit::Preferences> preferences);

    QCoro::Task<bool> isSessionRestoreBlocked() override;
    // Completes normally when restoring is allowed and throws AuthStorageClearException otherwise.
    QCoro::Task<void> requireSessionRestoreAllowed();
    QCoro::Task<std::optional<SessionCredentials>> readSession() override;
    QCoro::Task<bool> saveSession(SessionCredentials credentials) override;
    QCoro::Task<bool> clearLoginInfo() override;
    QCoro::Task<std::optional<nlohmann::ordered_json>> getLoginInfo() override;
    QCoro::Task<bool> prepareStableUpgrade(SessionCredentials credentials) override;
    QCoro::Task<bool> hasStableUpgradePending(SessionCredentials credentials) override;
    QCoro::Task<QString> getOrCreateDeviceId() override;

    QCoro::Task<QString> getOrCreateDeletionNoticeCapability();
    QCoro::Task<std::optional<QString>> readDeletionNoticeCapability();
    QCoro::Task<void> clearDeletionNoticeCapability();
    QCoro::Task<bool> clearNonAuthenticationData();

    QCoro::Task<bool> isAutoEnterFloatingModeEnabled();
    QCoro::Task<bool> setAutoEnterFloatingModeEnabled(bool enabled);

    // 32 secure random bytes as unpadded base64url (43 characters).
    static QString generateSecret();

private:
    static const QStringList& sessionEntryKeys();
    // Reads, creates and verifies in separate steps, so callers must run it through a SingleFlight
    // per key.
    QCoro::Task<QString> createVerified(QString key, int minimumLength, QString failure);
    QCoro::Task<bool> saveSessionChecked(SessionCredentials credentials);

    std::shared_ptr<toolkit::SecureStorage> m_keychain;
    std::shared_ptr<toolkit::Preferences> m_preferences;
    // Two overlapping first reads must end with one id, not two.
    toolkit::SingleFlight<QString> m_deviceIdFlight;
    // Separate from the device id flight, since the two produce different values.
    toolkit::SingleFlight<QString> m_capabilityFlight;
};
