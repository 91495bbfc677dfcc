/*
 * Checks what start-up does with a session kept in separate legacy keychain entries: trade its
 * token for a full session record, confirm it through the profile if the service cannot migrate,
 * or clear it after a final refusal. The fixture writes the entries while it is constructed,
 * because the migration happens inside start(). So a test first prepares the fake service's
 * answer, then calls start(), and then compares the notifier, the keychain and the recorded
 * requests.
 */
#include "tests/app/providers/auth/AuthFixture.h"

#include <nlohmann/json.hpp>

using fakeservice::Reply;

namespace {

const QString kMigratePath = QStringLiteral("/auth/session/migrate");
const QString kLegacyToken = QStringLiteral("legacy-token-1");

// A per-field session of an earlier version, signed in with Google.
class LegacyMigrationTest : public AuthFixture {
protected:
    LegacyMigrationTest() { storeLegacySession(); }

    // Writes no session record, so start-up has only these entries to go on. It is a method of its
    // own because the refusal test has to write them again for each case.
    void storeLegacySession() {
        keychain->setValue(SecureStorageService::kLegacyAuthToken, kLegacyToken);
        keychain->setValue(SecureStorageService::kLegacyUserId, QStringLiteral("user-1"));
        keychain->setValue(SecureStorageService::kLegacyUserEmail, kEmailAddress);
        keychain->setValue(SecureStorageService::kLegacyUserName, QStringLiteral("Ada L."));
        keychain->setValue(SecureStorageService::kLegacyLoginType, QStringLiteral("google"));
    }
};

} // namespace

TEST_F(LegacyMigrationTest, AMigratedSessionIsStoredAndKeepsTheLegacyLoginType) {
    // The service must know the token before start(), which sends it straight away.
    endpoints.addLegacyToken(kLegacyToken, QStringLiteral("user-1"));
    auto notifier = start();
    EXPECT_EQ(notifier->state(), AuthStatus::authenticated);

    const auto migrate = service.requestsTo("POST", kMigratePath);
    ASSERT_EQ(migrate.size(), 1);
    EXPECT_EQ(migrate[0].header("content-type"), "application/json");
    // Compared as raw bytes, so the order of the fields counts too. The device id is read back
    // from the keychain, since it is not a fixed value.
    EXPECT_EQ(migrate[0].body, QByteArrayLiteral("{\"legacy_token\":\"legacy-token-1\",") +
                                   "\"device_id\":\"" +
                                   keychain->value(SecureStorageService::kDeviceId)->toUtf8() +
                                   "\",\"platform\":\"linux\",\"app_version\":\"1.0.0\"}");

    const auto stored = storedSession();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->loginType(), QStringLiteral("google")) << "the migration reply has none";
    EXPECT_EQ(stored->userId(), QStringLiteral("user-1"));
    // Looks the session up at the service by its id, which proves that the stored refresh token is
    // the one issued for it.
    EXPECT_EQ(stored->refreshToken(), endpoints.sessions().value(stored->sessionId()).refreshToken);
    EXPECT_EQ(notifier->loginType(), QStringLiteral("google"));
    EXPECT_NE(stored->accessToken(), kLegacyToken);

    // A restart restores the migrated record and migrates nothing again.
    notifier.reset();
    // Without this the request of the first start would still be counted and the result below
    // would be 1.
    service.clearRequests();
    auto restarted = start();
    EXPECT_EQ(restarted->state(), AuthStatus::authenticated);
    EXPECT_EQ(service.count("POST", kMigratePath), 0);
}

TEST_F(LegacyMigrationTest, AServiceThatDoesNotMigrateConfirmsTheLegacyTokenWithTheProfile) {
    endpoints.migrationSupported = false; // 404
    endpoints.addLegacyToken(kLegacyToken, QStringLiteral("user-1"));
    auto notifier = start();
    EXPECT_EQ(notifier->state(), AuthStatus::authenticated);
    const auto profile = service.requestsTo("GET", QStringLiteral("/account/profile"));
    ASSERT_EQ(profile.size(), 1);
    EXPECT_EQ(profile[0].bearerToken(), kLegacyToken.toUtf8());
    EXPECT_EQ(notifier->loginType(), QStringLiteral("google"));
    EXPECT_FALSE(notifier->currentCredentials()) << "no refresh token, no record";
    EXPECT_FALSE(storedSession());
    // The write log also reveals a record that was written and then removed, which the keychain's
    // final content would not. The legacy token stays because it is all the next start has to work
    // with.
    EXPECT_FALSE(keychain->writeLog().contains(SecureStorageService::kSessionV2));
    EXPECT_EQ(keychain->value(SecureStorageService::kLegacyAuthToken), kLegacyToken);

    // The legacy token alone cannot be refreshed: a 401 is answered without a refresh.
    service.setReply("GET", QStringLiteral("/account/profile"),
                     Reply::error(401, QStringLiteral("UNAUTHORIZED")));
    EXPECT_FALSE(testsupport::runCoro(notifier->refreshSession()));
    EXPECT_EQ(service.count("POST", QStringLiteral("/auth/refresh")), 0);
}

TEST_F(LegacyMigrationTest, OnlyAFinalRefusalClearsTheLegacySession) {
    struct Case {
        int status;
        const char* code;
        AuthStatus state;
        bool kept;
    };
    // The code decides, not the status: 401 clears the session with REFRESH_TOKEN_INVALID but
    // keeps it with UNAUTHORIZED. A kept session waits in pendingConfirmation, still with its user
    // id, so a later start can try again.
    for (const Case c : {Case{401, "REFRESH_TOKEN_INVALID", AuthStatus::unauthenticated, false},
                         Case{400, "SESSION_EXPIRED", AuthStatus::unauthenticated, false},
                         Case{401, "UNAUTHORIZED", AuthStatus::pendingConfirmation, true},
                         Case{503, "UNAVAILABLE", AuthStatus::pendingConfirmation, true}}) {
        SCOPED_TRACE(c.code);
        // The first two cases erase the entries, so each round begins by writing them anew.
        storeLegacySession();
        service.setReply("POST", kMigratePath, Reply::error(c.status, QString::fromLatin1(c.code)));
        auto notifier = start();
        EXPECT_EQ(notifier->state(), c.state);
        EXPECT_EQ(keychain->value(SecureStorageService::kLegacyAuthToken).has_value(), c.kept);
        EXPECT_EQ(keychain->value(SecureStorageService::kLegacyUserId).has_value(), c.kept);
        EXPECT_EQ(notifier->userId().has_value(), c.kept);
        EXPECT_FALSE(storedSession());
    }
}
