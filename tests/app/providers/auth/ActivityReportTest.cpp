/*
 * Checks when user activity is reported to the service and what the reply does to the stored
 * session. A fake service records the requests, a scheduler moved by hand supplies the passing
 * time, and the keychain's write log shows whether anything was saved. Sessions of the rotating
 * kind are upgraded first, or not reported at all when stable sessions are switched off.
 */
#include "tests/app/providers/auth/AuthFixture.h"

#include <nlohmann/json.hpp>

using fakeservice::Reply;
using testsupport::runCoro;

namespace {

// Relative to the API prefix, which the request log includes and the first test strips off before
// comparing.
const QString kActivityPath = QStringLiteral("/auth/session/stable/activity");

} // namespace

TEST_F(AuthFixture, ARotatingSessionIsUpgradedBeforeItsFirstActivityReport) {
    auto notifier = signedIn();
    // Drops the requests made by signing in, so that the list below holds just those caused by the
    // activity.
    service.clearRequests();
    runCoro(notifier->recordUserActivity());

    QStringList order;
    for (const auto& request : service.requests()) {
        order << request.path.mid(fakeservice::FakeService::kApiPrefix.size());
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("/auth/session/stable/capabilities"),
                                  QStringLiteral("/auth/session/stable/upgrade"), kActivityPath}));
    const auto stored = storedSession();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sessionMode(), SessionCredentials::kStableV2);
    // `value(0)` gives a default request when the list is empty, so a missing report shows as a
    // failed comparison and not as an access out of range.
    const auto activity = service.requestsTo("POST", kActivityPath).value(0);
    // The report must carry the access token that was stored after the upgrade, not the one from
    // the login.
    EXPECT_EQ(activity.bearerToken(), stored->accessToken().toUtf8());
    EXPECT_TRUE(activity.body.isEmpty());
}

TEST_F(AuthFixture, ARotatingSessionIsNotReportedWhileStableSessionsAreOff) {
    auto deps = dependencies();
    // The switch is set before the notifier is built from these dependencies. With it off, not
    // even the capabilities request goes out.
    deps.stableSessionsEnabled = false;
    AuthStateNotifier notifier(deps);
    testsupport::runFuture(notifier.initializationFuture());
    ASSERT_TRUE(runCoro(notifier.login(kEmailAddress, kPassword)));
    service.clearRequests();
    runCoro(notifier.recordUserActivity());
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(AuthFixture, ContinuousActivityIsReportedOncePerMinuteAlsoWhenAReportFails) {
    auto notifier = stableSignedIn();
    service.clearRequests();
    // Fails the first report alone; the later ones get the service's usual answer.
    service.enqueueReply("POST", kActivityPath, Reply::error(500, QStringLiteral("BROKEN")));
    // A key press every second for two and a half minutes.
    for (int second = 0; second <= 150; ++second) {
        runCoro(notifier->recordUserActivity());
        scheduler->advance(1s);
    }
    // The 151 calls cover seconds 0 to 150, and the next report would fall due at 180 s. The
    // failed one counts towards the limit as well, so it is not repeated at 1 s.
    EXPECT_EQ(service.count("POST", kActivityPath), 3) << "at 0 s (failed), 60 s and 120 s";
    EXPECT_EQ(notifier->state(), AuthStatus::authenticated);
}

TEST_F(AuthFixture, AnActivityReplyExtendsTheStoredSessionOnlyWhenItsExpiryIsLater) {
    auto notifier = stableSignedIn();
    const Instant expiry = storedSession()->refreshExpiresAt();
    const auto activityReply = [](const Instant& at) {
        return Reply::json(200, {{"session_mode", "stable_v2"},
                                 {"refresh_expires_at", Iso8601::format(at).toStdString()}});
    };

    // The same and an earlier expiry: nothing changes, nothing is written.
    for (const Instant& at : {expiry, expiry - 1h}) {
        const QStringList writesBefore = keychain->writeLog();
        service.enqueueReply("POST", kActivityPath, activityReply(at));
        // 61 seconds is past the one-minute limit, so the next call sends a report instead of
        // being held back.
        scheduler->advance(61s);
        runCoro(notifier->recordUserActivity());
        // The count runs on across the two rounds, hence 1 for the equal expiry and 2 for the
        // earlier one.
        EXPECT_EQ(service.count("POST", kActivityPath), at == expiry ? 1 : 2);
        EXPECT_EQ(keychain->writeLog(), writesBefore);
        EXPECT_EQ(notifier->currentCredentials()->refreshExpiresAt(), expiry);
        EXPECT_EQ(storedSession()->refreshExpiresAt(), expiry);
    }

    // A later one is taken into memory and written once.
    service.enqueueReply("POST", kActivityPath, activityReply(expiry + 2h));
    scheduler->advance(61s);
    // Counted just before the call, so the difference of one belongs to this reply and not to the
    // sign-in.
    const int sessionWrites = keychain->writeLog().count(SecureStorageService::kSessionV2);
    runCoro(notifier->recordUserActivity());
    EXPECT_EQ(notifier->currentCredentials()->refreshExpiresAt(), expiry + 2h);
    EXPECT_EQ(storedSession()->refreshExpiresAt(), expiry + 2h);
    EXPECT_EQ(keychain->writeLog().count(SecureStorageService::kSessionV2), sessionWrites + 1);
}
