/*
 * Checks how sessions, legacy login data, device ids and flags are kept in two stores, a keychain
 * for secrets and preferences for flags. Both are in-memory fakes that can fail, ignore a delete,
 * hold writes or store something other than what was written. The tests share them with the
 * service, so they can plant entries and look at what remains. A block flag in the preferences
 * guards the session: while it counts, reading and saving throw, and a clear lifts it only once it
 * has succeeded.
 */
#include "app/services/SecureStorageService.h"
#include "app/services/AuthStorageClearException.h"
#include "tests/support/CoroTest.h"
#include "toolkit/core/Errors.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"

#include <gtest/gtest.h>

using testsupport::runCoro;
using Operation = toolkit::InMemorySecureStorage::Operation;
using S = SecureStorageService;

namespace {

// Only the e-mail varies; equal arguments give equal records, which the read-back tests rely on.
// The scheme rotation_v1 marks a session that has not yet been upgraded.
SessionCredentials credentials(const QString& email = QStringLiteral("ada@example.test")) {
    return SessionCredentials(
        QStringLiteral("rotation_v1"), QStringLiteral("access"), QStringLiteral("refresh"),
        QStringLiteral("session"), QStringLiteral("user"), email, QStringLiteral("email"),
        *Iso8601::parse(QStringLiteral("2030-01-01T00:00:00Z")), QStringLiteral("device"));
}

class SecureStorageServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<toolkit::InMemorySecureStorage> keychain =
        std::make_shared<toolkit::InMemorySecureStorage>();
    std::shared_ptr<toolkit::InMemoryPreferences> preferences =
        std::make_shared<toolkit::InMemoryPreferences>();
    // Declared after the two stores because it is built from them, and members are initialised in
    // the order of their declaration.
    SecureStorageService service{keychain, preferences};
};

} // namespace

TEST_F(SecureStorageServiceTest, RestoreBlockFlagsDecideTogether) {
    struct Case {
        // An empty optional stands for a flag that is absent from the store, which is not the same
        // as false.
        std::optional<bool> v2, ns, v1;
        bool blocked;
    };
    // The version-1 flag counts until the namespace flag is set: v1 alone blocks, but v1 with ns
    // does not. In the last case v2 is false and v1 still blocks, as ns is absent. A true v2
    // blocks even with ns set.
    for (const Case c :
         {Case{{}, {}, {}, false}, Case{true, true, {}, true}, Case{{}, {}, true, true},
          Case{{}, true, true, false}, Case{false, {}, true, true}}) {
        // All three are removed first, so that no flag of the previous case leaks into one that
        // leaves it absent.
        preferences->remove(S::kRestoreBlockedV2);
        preferences->remove(S::kNamespaceV2);
        preferences->remove(S::kRestoreBlockedV1);
        if (c.v2)
            preferences->setBool(S::kRestoreBlockedV2, *c.v2);
        if (c.ns)
            preferences->setBool(S::kNamespaceV2, *c.ns);
        if (c.v1)
            preferences->setBool(S::kRestoreBlockedV1, *c.v1);
        EXPECT_EQ(runCoro(service.isSessionRestoreBlocked()), c.blocked);
    }
    // A store that cannot be read must not pass for one without a block, or a cleared session
    // could be restored.
    preferences->setReloadFailing(true);
    EXPECT_THROW(runCoro(service.isSessionRestoreBlocked()), AuthStorageClearException);
    preferences->setReloadFailing(false);
    preferences->setString(S::kRestoreBlockedV2, QStringLiteral("yes"));
    EXPECT_THROW(runCoro(service.isSessionRestoreBlocked()), AuthStorageClearException)
        << "a flag of the wrong type is an unreadable store";
}

TEST_F(SecureStorageServiceTest, ReadSessionPrefersVersionTwoAndRejectsWhatItCannotDecode) {
    EXPECT_FALSE(runCoro(service.readSession()));
    // With no version-2 entry, the version-1 entry is read as the session.
    keychain->setValue(S::kSessionV1, credentials().encode());
    EXPECT_EQ(runCoro(service.readSession())->sessionId(), QStringLiteral("session"));
    keychain->setValue(S::kSessionV1, QString());
    EXPECT_FALSE(runCoro(service.readSession())) << "an empty version-1 entry means no session";
    keychain->setValue(S::kSessionV1, QStringLiteral("{corrupt"));
    EXPECT_THROW(runCoro(service.readSession()), toolkit::FormatError);
    keychain->setValue(S::kSessionV1, credentials().encode());
    // The valid version-1 entry is put back first, so a fallback would succeed and be noticed.
    // Unlike in version 1, an empty version-2 entry counts as damaged, not as absent.
    keychain->setValue(S::kSessionV2, QString());
    try {
        runCoro(service.readSession());
        FAIL() << "an empty version-2 entry must not fall back";
    } catch (const toolkit::FormatError& e) {
        EXPECT_STREQ(e.what(), "Stored session cannot be decoded");
    }
    keychain->setFailing(Operation::read, S::kSessionV2, true);
    EXPECT_THROW(runCoro(service.readSession()), toolkit::SecureStorageError)
        << "a keychain error is not an absent entry";
}

TEST_F(SecureStorageServiceTest, SaveSessionComparesTheReadBack) {
    // A block makes the save throw, while the storage faults further down make it return false.
    preferences->setBool(S::kRestoreBlockedV1, true);
    EXPECT_THROW(runCoro(service.saveSession(credentials())), AuthStorageClearException);
    preferences->remove(S::kRestoreBlockedV1);

    auto otherEmail = credentials(QStringLiteral("other@example.test")).encode();
    // The fake stores this text in place of the one written, so the service meets a different
    // record when it reads back.
    keychain->setWriteDistortion(S::kSessionV2, otherEmail);
    EXPECT_TRUE(runCoro(service.saveSession(credentials()))) << "the e-mail is not compared";
    // A successful save also sets the namespace flag, after which a leftover version-1 block no
    // longer counts.
    EXPECT_EQ(preferences->getBool(S::kNamespaceV2), true);

    // The stored record differs in its expiry alone, 2031 instead of 2030, and that is enough to
    // reject the save. Text that cannot be decoded gives the same result instead of an exception.
    keychain->setWriteDistortion(
        S::kSessionV2,
        credentials().copyWith(*Iso8601::parse(QStringLiteral("2031-01-01T00:00:00Z"))).encode());
    EXPECT_FALSE(runCoro(service.saveSession(credentials())));
    keychain->setWriteDistortion(S::kSessionV2, QStringLiteral("garbage"));
    EXPECT_FALSE(runCoro(service.saveSession(credentials())));
    keychain->setFailing(Operation::write, S::kSessionV2, true);
    EXPECT_FALSE(runCoro(service.saveSession(credentials())));
}

TEST_F(SecureStorageServiceTest, AClearThatFailsLeavesTheBlockSoNothingComesBack) {
    ASSERT_TRUE(runCoro(service.saveSession(credentials())));
    keychain->setValue(S::kLegacyAuthToken, QStringLiteral("legacy"));
    preferences->setString(S::kLastLoginTime, QStringLiteral("yesterday"));

    // The delete leaves the entry in place, so the clear has to look at what is left instead of
    // relying on the call.
    keychain->setDeleteIgnored(S::kLegacyAuthToken, true);
    EXPECT_FALSE(runCoro(service.clearLoginInfo()));
    // The block outlives the failed clear. It makes the read below throw, even if session data is
    // still in the keychain.
    EXPECT_EQ(preferences->getBool(S::kRestoreBlockedV2), true);
    EXPECT_THROW(runCoro(service.readSession()), AuthStorageClearException);

    keychain->setDeleteIgnored(S::kLegacyAuthToken, false);
    // The clear can be repeated. Once everything is gone the block is lifted, while the namespace
    // flag stays set and keeps an old version-1 block from counting again.
    EXPECT_TRUE(runCoro(service.clearLoginInfo()));
    EXPECT_FALSE(preferences->contains(S::kRestoreBlockedV2));
    EXPECT_FALSE(preferences->contains(S::kLastLoginTime));
    EXPECT_TRUE(preferences->getBool(S::kNamespaceV2).value_or(false));
    EXPECT_FALSE(keychain->value(S::kSessionV2));

    preferences->setReloadFailing(true);
    EXPECT_FALSE(runCoro(service.clearLoginInfo())) << "an unavailable preference store";
}

TEST_F(SecureStorageServiceTest, LegacyLoginInfoComesFromTheKeychain) {
    EXPECT_FALSE(runCoro(service.getLoginInfo()));
    keychain->setValue(S::kLegacyAuthToken, QStringLiteral("legacy-token"));
    keychain->setValue(S::kLegacyUserId, QStringLiteral("user"));
    keychain->setValue(S::kLegacyUserEmail, QStringLiteral("ada@example.test"));
    // Token, user id and e-mail are present, yet without the login type the result is empty and
    // not a partial record.
    EXPECT_FALSE(runCoro(service.getLoginInfo())) << "the login type is required";
    keychain->setValue(S::kLegacyLoginType, QStringLiteral("google"));
    preferences->setString(S::kLastLoginTime, QStringLiteral("then"));
    const auto info = runCoro(service.getLoginInfo());
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["auth_token"], "legacy-token");
    EXPECT_EQ((*info)["login_type"], "google");
    // A missing user name does not reject the record; it is reported as JSON null. The login time
    // comes from the preferences, the other values from the keychain.
    EXPECT_TRUE((*info)["user_name"].is_null());
    EXPECT_EQ((*info)["last_login_time"], "then");
}

TEST_F(SecureStorageServiceTest, StableUpgradeMarkerNamesTheSession) {
    const auto record = credentials();
    EXPECT_FALSE(runCoro(service.hasStableUpgradePending(record)));
    ASSERT_TRUE(runCoro(service.prepareStableUpgrade(record)));
    // The marker is compared as text, so the order of its keys matters as well as their values.
    EXPECT_EQ(keychain->value(S::kUpgradePending),
              QStringLiteral(R"({"session_id":"session","refresh_token":"refresh"})"));
    EXPECT_TRUE(runCoro(service.hasStableUpgradePending(record)));
    // Same session id but another refresh token: the marker names both, so it does not match this
    // record.
    const SessionCredentials stable(QStringLiteral("stable_v2"), record.accessToken(),
                                    QStringLiteral("other"), record.sessionId(), record.userId(),
                                    record.userEmail(), record.loginType(),
                                    record.refreshExpiresAt(), record.deviceId());
    EXPECT_FALSE(runCoro(service.hasStableUpgradePending(stable)));
    ASSERT_TRUE(runCoro(service.saveSession(stable)));
    EXPECT_FALSE(keychain->value(S::kUpgradePending)) << "a stable save ends the upgrade";
}

TEST_F(SecureStorageServiceTest, OverlappingFirstReadsOfTheDeviceIdShareOneId) {
    // Holding the writes keeps the first call unfinished while the second begins. Otherwise the
    // first could store its id in time for the second to read it, and the overlap would go
    // untested.
    keychain->holdWrites();
    auto first = toolkit::SharedFuture<QString>::fromTask(service.getOrCreateDeviceId());
    auto second = toolkit::SharedFuture<QString>::fromTask(service.getOrCreateDeviceId());
    keychain->releaseWrites();
    const QString a = testsupport::runFuture(first);
    EXPECT_EQ(a, testsupport::runFuture(second));
    EXPECT_EQ(a.size(), 43);
    // One write for two callers: the second waits for the first one's id instead of storing its
    // own over it.
    EXPECT_EQ(keychain->count(Operation::write), 1);
    EXPECT_EQ(runCoro(service.getOrCreateDeviceId()), a);

    // A stored device id is kept whatever its length, since replacing it would change the identity
    // of the device. The deletion capability is checked for length: the stored one of 42
    // characters gives way to a new one of 43.
    keychain->setValue(S::kDeviceId, QStringLiteral("short"));
    EXPECT_EQ(runCoro(service.getOrCreateDeviceId()), QStringLiteral("short"));
    keychain->setValue(S::kDeletionCapability, QString(42, QLatin1Char('x')));
    const QString capability = runCoro(service.getOrCreateDeletionNoticeCapability());
    EXPECT_EQ(capability.size(), 43);
    EXPECT_NE(capability, QString(42, QLatin1Char('x')));

    keychain->erase(S::kDeviceId);
    // A new id is read back after the write. If the keychain holds something else, the call throws
    // instead of returning an id that the next start would not find.
    keychain->setWriteDistortion(S::kDeviceId, QStringLiteral("tampered"));
    try {
        runCoro(service.getOrCreateDeviceId());
        FAIL();
    } catch (const toolkit::StateError& e) {
        EXPECT_STREQ(e.what(), "Device id could not be verified after writing");
    }
    keychain->setFailing(Operation::read, S::kDeviceId, true);
    EXPECT_THROW(runCoro(service.getOrCreateDeviceId()), toolkit::SecureStorageError)
        << "an unreadable keychain never gets a new id written over the old one";
}

TEST_F(SecureStorageServiceTest, ClearingNonAuthenticationDataKeepsOnlyTheBlockFlag) {
    keychain->setValue(S::kDeletionCapability, QString(43, QLatin1Char('c')));
    keychain->setValue(S::kDeviceId, QStringLiteral("device"));
    preferences->setBool(S::kRestoreBlockedV2, true);
    preferences->setBool(S::kNamespaceV2, true);
    preferences->setBool(S::kAutoEnterFloatingMode, true);
    preferences->setString(QStringLiteral("app_locale"), QStringLiteral("zh_CN"));
    EXPECT_TRUE(runCoro(service.clearNonAuthenticationData()));
    // Even the namespace flag and the locale go. The block flag has to stay, or this clear-up
    // would make a blocked session restorable.
    EXPECT_EQ(preferences->keys(), QStringList{S::kRestoreBlockedV2});
    EXPECT_FALSE(keychain->value(S::kDeletionCapability));
    // In the keychain the deletion capability is removed, but the device id survives.
    EXPECT_EQ(keychain->value(S::kDeviceId), QStringLiteral("device"));

    // The flag was true before the clear; absent, it reads as false.
    EXPECT_FALSE(runCoro(service.isAutoEnterFloatingModeEnabled()));
    EXPECT_TRUE(runCoro(service.setAutoEnterFloatingModeEnabled(true)));
    EXPECT_TRUE(runCoro(service.isAutoEnterFloatingModeEnabled()));
    // A refused write is reported as false and does not throw.
    preferences->setSetRefused(S::kAutoEnterFloatingMode, true);
    EXPECT_FALSE(runCoro(service.setAutoEnterFloatingModeEnabled(false)));
}
