/*
 * Refreshes stable sessions against the fake service and checks what ends up in memory and in the
 * keychain. The tests follow one pattern: sign in, capture the stored record, refresh, then
 * compare the stored record with the captured one. The record has to be captured before the
 * refresh, since it is the baseline and the custom replies are built from it. Retries run on a
 * manual scheduler, so a test moves time forward itself.
 */
#include "tests/app/providers/auth/AuthFixture.h"

#include <nlohmann/json.hpp>

using fakeservice::Reply;
using testsupport::runCoro;

namespace {

const QString kStableRefreshPath = QStringLiteral("/auth/session/stable/refresh");

// A stable refresh reply for `record`, with `change` applied to it.
Reply stableReplyFor(const SessionCredentials& record,
                     const std::function<void(nlohmann::json&)>& change) {
    // The refresh token, both ids and the refresh expiry echo `record`, so a reply left as it is
    // renews the access token and fits the stored session.
    nlohmann::json reply = {
        {"access_token", "access-renewed"},
        {"refresh_token", record.refreshToken().toStdString()},
        {"session_id", record.sessionId().toStdString()},
        {"user_id", record.userId().toStdString()},
        {"refresh_expires_at", Iso8601::format(record.refreshExpiresAt()).toStdString()},
        {"expires_in", 3600},
        {"session_mode", "stable_v2"}};
    // Applied last, so that `change` can overwrite any field set above.
    change(reply);
    return Reply::json(200, reply);
}

// The delays of the pending calls below an hour (the expiry warning lies days ahead).
std::vector<std::chrono::microseconds>
shortStableDelays(const fakeservice::ManualScheduler& scheduler) {
    std::vector<std::chrono::microseconds> delays;
    for (const auto delay : scheduler.pendingDelays()) {
        // Keeps the longest retry delay, 160 s, and drops a call due in exactly one hour or later.
        if (delay < 1h) {
            delays.push_back(delay);
        }
    }
    return delays;
}

} // namespace

TEST_F(AuthFixture, AStableReplyForAnotherSessionIsRefusedAndNothingIsWritten) {
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
    };
    const std::vector<Case> cases = {
        {"another refresh token", [](nlohmann::json& r) { r["refresh_token"] = "refresh-other"; }},
        {"another session id", [](nlohmann::json& r) { r["session_id"] = "session-other"; }},
        {"a rotating session", [](nlohmann::json& r) { r["session_mode"] = "rotation_v1"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case ended in pendingConfirmation, so each one starts from a newly
        // signed-in notifier.
        auto notifier = stableSignedIn();
        const auto before = storedSession();
        // Just one field differs from a matching reply, so a refusal can only come from that
        // field.
        service.enqueueReply("POST", kStableRefreshPath, stableReplyFor(*before, c.change));
        EXPECT_FALSE(runCoro(notifier->refreshSession()));
        EXPECT_EQ(notifier->state(), AuthStatus::pendingConfirmation);
        EXPECT_EQ(storedSession()->encode(), before->encode());
        // A refused reply must not leak into memory either: the old access token stays in use.
        EXPECT_EQ(notifier->currentCredentials()->accessToken(), before->accessToken());
    }
}

TEST_F(AuthFixture, AStableRefreshThatOnlyRenewsTheAccessTokenWritesNothing) {
    auto notifier = stableSignedIn();
    const auto before = storedSession();
    // Copied after the sign-in, so that only writes made by the refresh can make a difference.
    const QStringList writes = keychain->writeLog();
    ASSERT_TRUE(runCoro(notifier->refreshSession()));
    EXPECT_NE(notifier->currentCredentials()->accessToken(), before->accessToken());
    // Comparing the records alone would miss a rewrite with identical content; the log would show
    // it.
    EXPECT_EQ(keychain->writeLog(), writes);
    EXPECT_EQ(storedSession()->encode(), before->encode());
}

TEST_F(AuthFixture, AFailedStableWriteIsRetriedAfterFiveToOneHundredSixtySeconds) {
    auto notifier = stableSignedIn();
    const auto before = storedSession();
    const Instant later = before->refreshExpiresAt() + 6h;
    // The later expiry makes the renewed record differ from the stored one, which gives this
    // refresh something to write.
    service.enqueueReply("POST", kStableRefreshPath, stableReplyFor(*before, [&](auto& r) {
                             r["refresh_expires_at"] = Iso8601::format(later).toStdString();
                         }));
    keychain->setFailing(toolkit::InMemorySecureStorage::Operation::write,
                         SecureStorageService::kSessionV2, true);
    // Failed writes leave no trace in the write log; count the attempts.
    const auto sessionWrites = [&] {
        return keychain->count(toolkit::InMemorySecureStorage::Operation::write);
    };

    // A failed keychain write does not fail the refresh: the new credentials are used from memory
    // and marked as pending.
    ASSERT_TRUE(runCoro(notifier->refreshSession())) << "the session is renewed in memory";
    EXPECT_EQ(notifier->currentCredentials()->refreshExpiresAt(), later);
    EXPECT_TRUE(notifier->hasPendingStableCredentials());
    // Each delay doubles the one before, giving six retries spread over 315 s.
    for (const auto delay : {5s, 10s, 20s, 40s, 80s, 160s}) {
        SCOPED_TRACE(delay.count());
        // Exactly one retry may be waiting at a time, and with the expected delay.
        ASSERT_EQ(shortStableDelays(*scheduler), std::vector<std::chrono::microseconds>{delay});
        // Read before time moves on, so the wait below ends only on the attempt this delay sets
        // off.
        const int writes = sessionWrites();
        scheduler->advance(delay);
        ASSERT_TRUE(testsupport::waitUntil([&] { return sessionWrites() > writes; }));
        EXPECT_EQ(notifier->state(), AuthStatus::authenticated);
    }
    EXPECT_TRUE(shortStableDelays(*scheduler).empty()) << "no seventh retry";
    // Giving up the timed retries does not drop the credentials: they stay pending while the
    // keychain still holds the old expiry.
    EXPECT_TRUE(notifier->hasPendingStableCredentials());
    EXPECT_EQ(storedSession()->refreshExpiresAt(), before->refreshExpiresAt());

    // A manual retry writes what is still pending once the keychain works again.
    keychain->setFailing(toolkit::InMemorySecureStorage::Operation::write,
                         SecureStorageService::kSessionV2, false);
    EXPECT_TRUE(runCoro(notifier->retryAuthentication()));
    EXPECT_FALSE(notifier->hasPendingStableCredentials());
    EXPECT_EQ(storedSession()->encode(), notifier->currentCredentials()->encode());
}

TEST_F(AuthFixture, AServiceWithoutStableSessionsIsRefreshedTheRotatingWayInTheSameAttempt) {
    // Either status on the capabilities request counts as "not supported" and leads to the
    // rotating refresh.
    for (const int status : {404, 405}) {
        SCOPED_TRACE(status);
        auto notifier = signedIn();
        const auto before = storedSession();
        // Sign-in and the earlier round may have sent requests; without clearing them the count of
        // one below would not speak for this refresh alone.
        service.clearRequests();
        service.setReply("GET", QStringLiteral("/auth/session/stable/capabilities"),
                         Reply::error(status, QStringLiteral("NOT_SUPPORTED")));
        ASSERT_TRUE(runCoro(notifier->refreshSession()));
        EXPECT_EQ(notifier->state(), AuthStatus::authenticated);
        EXPECT_EQ(service.count("POST", QStringLiteral("/auth/refresh")), 1);
        EXPECT_EQ(service.count("POST", QStringLiteral("/auth/session/stable/upgrade")), 0);
        const auto stored = storedSession();
        EXPECT_EQ(stored->sessionMode(), SessionCredentials::kRotationV1);
        EXPECT_NE(stored->refreshToken(), before->refreshToken()) << "rotated";
        // No marker of an upgrade in progress may remain, since none was begun.
        EXPECT_FALSE(keychain->value(SecureStorageService::kUpgradePending));
    }
}
