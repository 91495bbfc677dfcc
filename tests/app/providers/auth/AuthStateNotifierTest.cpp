/*
 * Drives the notifier through sign-in, restore, refresh, retry and sign-out, and checks the
 * outcome in its state, in the requests the service recorded and in the raw keychain and
 * preference values. Expiry and retries are triggered by advancing the virtual clock; the network
 * work that follows still needs the event loop, so tests advance first and then wait with
 * waitUntil or runFuture. Faults are planted as service replies, queued for one request or
 * standing until replaced, and as keychain operations that fail or pause. A restart is played by
 * making another notifier over the same stores.
 */
#include "tests/app/providers/auth/AuthFixture.h"
#include "tests/support/LogCapture.h"

#include "toolkit/core/Errors.h"

#include <QLoggingCategory>
#include <nlohmann/json.hpp>

using fakeservice::Reply;
using testsupport::runCoro;
using testsupport::waitUntil;

namespace {

// Paths are relative to the API base URL, which the request lambdas below put in front themselves.
const QString kLogin = QStringLiteral("/auth/login");
const QString kLogout = QStringLiteral("/auth/logout");
const QString kProfile = QStringLiteral("/account/profile");
const QString kRefresh = QStringLiteral("/auth/refresh");
// The stable session calls are kept apart from the plain refresh above: a service without stable
// sessions is asked for its capabilities and then refreshed through "/auth/refresh".
const QString kCapabilities = QStringLiteral("/auth/session/stable/capabilities");
const QString kStableRefresh = QStringLiteral("/auth/session/stable/refresh");
const QString kUpgrade = QStringLiteral("/auth/session/stable/upgrade");

} // namespace

TEST_F(AuthFixture, EmailSignInStoresAVerifiedSessionThatARestartRestores) {
    auto notifier = start();
    EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
    EXPECT_TRUE(service.requests().isEmpty()) << "an empty keychain needs no request";

    ASSERT_TRUE(runCoro(notifier->login(kEmailAddress, kPassword)));
    EXPECT_EQ(notifier->state(), AuthStatus::authenticated);
    EXPECT_EQ(notifier->userId(), QStringLiteral("user-1"));

    // value(0) gives an empty request if none was recorded, so a missing login shows up as failed
    // checks and not as an index out of range.
    const auto login = service.requestsTo("POST", kLogin).value(0);
    EXPECT_EQ(login.header("content-type"), "application/json; charset=UTF-8");
    EXPECT_FALSE(login.hasHeader("authorization"));
    const auto body = login.json();
    EXPECT_EQ(body["email"], kEmailAddress.toStdString());
    EXPECT_EQ(body["password"], kPassword.toStdString());
    EXPECT_EQ(body["device_id"].get<std::string>().size(), 43u);
    EXPECT_EQ(body["platform"], "linux");

    // Written, read back and equal to what the service issued.
    const auto stored = storedSession();
    ASSERT_TRUE(stored);
    // The service's own record of the session is looked up by the stored id, so a wrong id would
    // also fail the refresh token comparison below.
    const auto& session = endpoints.sessions().value(stored->sessionId());
    EXPECT_EQ(stored->refreshToken(), session.refreshToken);
    EXPECT_EQ(stored->sessionMode(), QStringLiteral("rotation_v1"));
    EXPECT_EQ(stored->loginType(), QStringLiteral("email"));
    EXPECT_EQ(stored->deviceId(), QString::fromStdString(body["device_id"].get<std::string>()));
    ASSERT_TRUE(stored->accessExpiresAt());
    // Exact equality holds only because the client's clock is the virtual one, which does not move
    // between the login and this check.
    EXPECT_EQ(*stored->accessExpiresAt(), scheduler->now() + 3600s);
    EXPECT_EQ(preferences->getBool(SecureStorageService::kNamespaceV2), true);

    // The first notifier must be gone and the record emptied before the restart, so that the
    // counts below belong to the restore alone.
    notifier.reset();
    service.clearRequests();
    auto restarted = start();
    EXPECT_EQ(restarted->state(), AuthStatus::authenticated);
    EXPECT_EQ(restarted->userId(), QStringLiteral("user-1"));
    EXPECT_EQ(restarted->userName(), QStringLiteral("Ada")) << "taken from the profile reply";
    ASSERT_EQ(service.count("GET", kProfile), 1);
    EXPECT_EQ(service.requestsTo("GET", kProfile)[0].bearerToken(), stored->accessToken().toUtf8());
    EXPECT_EQ(service.count("POST", kRefresh), 0) << "a valid token is confirmed, not refreshed";
}

TEST_F(AuthFixture, AnExpiringTokenIsRefreshedOnceHoweverManyCallersAsk) {
    // Without stable sessions the refresh takes the plain path, which makes the counts below one
    // capabilities request and one refresh.
    endpoints.stableSessionsSupported = false;
    auto notifier = signedIn();
    // Taken before the clock moves, because the refresh overwrites the stored session and the old
    // token could not be read afterwards.
    const QString oldToken = storedSession()->accessToken();
    scheduler->advance(3600s - 10s); // 10 s left: inside the refresh margin

    std::vector<toolkit::SharedFuture<std::optional<QString>>> callers;
    // All four calls are started before the loop below waits for the first of them, so they
    // overlap and have to share one refresh. Awaiting them one by one would let the later ones
    // find a token that is already fresh and prove nothing.
    for (int i = 0; i < 4; ++i) {
        callers.push_back(toolkit::SharedFuture<std::optional<QString>>::fromTask(
            notifier->getValidAccessToken()));
    }
    for (auto& caller : callers) {
        const auto token = testsupport::runFuture(caller);
        ASSERT_TRUE(token);
        EXPECT_NE(*token, oldToken);
        EXPECT_EQ(*token, storedSession()->accessToken());
    }
    EXPECT_EQ(service.count("GET", kCapabilities), 1);
    EXPECT_EQ(service.count("POST", kRefresh), 1);
    EXPECT_EQ(notifier->state(), AuthStatus::authenticated);
    const auto refresh = service.requestsTo("POST", kRefresh)[0];
    EXPECT_FALSE(refresh.hasHeader("authorization"));
    EXPECT_EQ(QString::fromStdString(refresh.json()["idempotency_key"].get<std::string>()).size(),
              36);
}

TEST_F(AuthFixture, ARetriedLegacyRefreshKeepsItsIdempotencyKey) {
    endpoints.stableSessionsSupported = false;
    auto notifier = signedIn();
    // Queued for one request only: the first refresh gets the 503, and the automatic retry reaches
    // the normal endpoint and succeeds.
    service.enqueueReply("POST", kRefresh, Reply::error(503, QStringLiteral("UNAVAILABLE")));
    EXPECT_FALSE(runCoro(notifier->refreshSession()));
    EXPECT_EQ(notifier->state(), AuthStatus::pendingConfirmation);
    scheduler->advance(5s); // the automatic retry refreshes again
    ASSERT_TRUE(waitUntil([&] { return notifier->state() == AuthStatus::authenticated; }));
    // A third refresh, started after one has succeeded, gives the key something to differ from.
    ASSERT_TRUE(runCoro(notifier->refreshSession()));
    const auto refreshes = service.requestsTo("POST", kRefresh);
    ASSERT_EQ(refreshes.size(), 3);
    // The client cannot know whether the service acted on the failed attempt, so the retry repeats
    // its key and lets the service recognise it as the same refresh. A completed refresh ends that
    // key: attempts 1 and 2 share one, attempt 3 has a new one.
    EXPECT_EQ(refreshes[0].json()["idempotency_key"], refreshes[1].json()["idempotency_key"]);
    EXPECT_NE(refreshes[1].json()["idempotency_key"], refreshes[2].json()["idempotency_key"]);
}

TEST_F(AuthFixture, AnUnauthorizedReplyRefreshesOnceAndRepeatsOnce) {
    auto notifier = signedIn();
    // authenticatedRequest passes the token in and may run this a second time with another one.
    // The request must therefore be built from the argument and not from a token captured outside.
    auto call = [this](QString token) -> QCoro::Task<HttpResponse> {
        HttpRequest request;
        request.url = QUrl(service.apiBaseUrl() + kProfile);
        request.headers = {{QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()}};
        request.timeout = 2s;
        co_return co_await http->send(request);
    };

    service.enqueueReply("GET", kProfile, Reply::error(401, QStringLiteral("UNAUTHORIZED")));
    const HttpResponse repeated = runCoro(notifier->authenticatedRequest(call));
    EXPECT_EQ(repeated.statusCode, 200);
    const auto calls = service.requestsTo("GET", kProfile);
    ASSERT_EQ(calls.size(), 2);
    // The repeat has to carry the token that the refresh has just stored; sending the refused one
    // again would only earn another 401.
    EXPECT_NE(calls[0].bearerToken(), calls[1].bearerToken());
    EXPECT_EQ(calls[1].bearerToken(), storedSession()->accessToken().toUtf8());
    EXPECT_EQ(service.count("POST", kUpgrade), 1) << "the first refresh upgrades to stable";

    // Two refusals in a row: the caller gets the second one and nothing loops.
    service.clearRequests();
    // One refusal for the first call and one for its repeat. If the notifier tried a third time it
    // would reach the normal endpoint and return 200, so the 401 below also shows that it stopped.
    service.enqueueReply("GET", kProfile, Reply::error(401, QStringLiteral("UNAUTHORIZED")));
    service.enqueueReply("GET", kProfile, Reply::error(401, QStringLiteral("UNAUTHORIZED")));
    EXPECT_EQ(runCoro(notifier->authenticatedRequest(call)).statusCode, 401);
    EXPECT_EQ(service.count("GET", kProfile), 2);
    // The session became stable in the first half of the test, so this refresh goes to the stable
    // endpoint and needs no second upgrade.
    EXPECT_EQ(service.count("POST", kStableRefresh), 1);
}

// The reply to a call made before a sign-out and a new sign-in refuses the old token only: the
// new session is neither refreshed nor used to repeat a call made for the old one.
TEST_F(AuthFixture, ARefusalOfATokenFromBeforeANewSignInNeitherRefreshesNorRepeats) {
    auto notifier = signedIn();
    // Holds the call between receiving its token and sending its request, which leaves room for
    // the account to change in between. The lambda refers to this promise and to sentTokens, so
    // both must outlive the suspended call.
    toolkit::Promise<void> accountChanged;
    QList<QByteArray> sentTokens;
    auto call = [&](QString token) -> QCoro::Task<HttpResponse> {
        sentTokens << token.toUtf8();
        co_await accountChanged.future();
        HttpRequest request;
        request.url = QUrl(service.apiBaseUrl() + kProfile);
        request.headers = {{QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()}};
        request.timeout = 2s;
        co_return co_await http->send(request);
    };
    auto reply =
        toolkit::SharedFuture<HttpResponse>::fromTask(notifier->authenticatedRequest(call));
    // The call must already hold the old token before the sign-out starts; otherwise it could be
    // given the new session's token and the case would not arise.
    ASSERT_TRUE(waitUntil([&] { return sentTokens.size() == 1; }));
    ASSERT_TRUE(runCoro(notifier->logout()));
    ASSERT_TRUE(runCoro(notifier->login(kEmailAddress, kPassword)));
    // Emptied after the second login and before the held call goes on, so that any refresh counted
    // below can only come from the late 401.
    service.clearRequests();
    accountChanged.setValue();

    EXPECT_EQ(testsupport::runFuture(reply).statusCode, 401) << "the old session was revoked";
    EXPECT_EQ(sentTokens.size(), 1) << "not repeated under the new session";
    EXPECT_EQ(service.count("POST", kRefresh) + service.count("POST", kStableRefresh) +
                  service.count("POST", kUpgrade),
              0);
    EXPECT_EQ(notifier->state(), AuthStatus::authenticated);
}

TEST_F(AuthFixture, NoValidTokenFailsBeforeAnyRequest) {
    auto notifier = start();
    int sent = 0;
    auto call = [&sent](QString) -> QCoro::Task<HttpResponse> {
        ++sent;
        co_return HttpResponse{};
    };
    try {
        // Nobody is signed in, so the error has to come before the lambda is called; the counter
        // shows that it never ran.
        runCoro(notifier->authenticatedRequest(call));
        FAIL() << "expected a state error";
    } catch (const toolkit::StateError& e) {
        EXPECT_STREQ(e.what(), "Access token is unavailable");
    }
    EXPECT_EQ(sent, 0);
}

TEST_F(AuthFixture, AFinalRefusalEndsTheStoredSessionAndSetsTheNotice) {
    struct Case {
        int status;
        const char* code;
    };
    // Either the status or the code can make a refusal final. A 401 ends the session whatever its
    // code says, and REFRESH_TOKEN_REUSED ends it even under a 500. Compare the 503 UNAVAILABLE
    // and 500 BUSY replies in other tests, which leave the session to be retried.
    for (const Case c :
         {Case{401, "WHATEVER"}, Case{403, "SESSION_REVOKED"}, Case{500, "REFRESH_TOKEN_REUSED"}}) {
        SCOPED_TRACE(c.status);
        endpoints.stableSessionsSupported = false;
        auto notifier = signedIn();
        service.setReply("POST", kRefresh, Reply::error(c.status, QString::fromLatin1(c.code)));
        EXPECT_FALSE(runCoro(notifier->refreshSession()));
        EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
        EXPECT_EQ(notifier->recoveryNotice(), AuthRecoveryNotice::signInRequired);
        EXPECT_FALSE(notifier->userId());
        EXPECT_FALSE(keychain->value(SecureStorageService::kSessionV2));
        // nullopt means that the marker was not set at all. It is needed only when the keychain
        // keeps the session, and here the session was removed.
        EXPECT_EQ(preferences->getBool(SecureStorageService::kRestoreBlockedV2), std::nullopt);
        service.setReply("POST", kRefresh, std::nullopt);
    }
}

TEST_F(AuthFixture, AnUnreachableServiceAtStartGivesPendingConfirmationWithBackedOffRetries) {
    { auto notifier = signedIn(); }
    // Nothing listens on port 1 of the loopback: every request is refused at once.
    const QString unreachable = QStringLiteral("http://127.0.0.1:1/api/v1");
    // The stored session is read without the network, so the user is known although the service
    // cannot confirm the session.
    auto notifier = start(unreachable);
    EXPECT_EQ(notifier->state(), AuthStatus::pendingConfirmation);
    EXPECT_EQ(notifier->userId(), QStringLiteral("user-1")) << "the session stays in memory";

    // Each failure doubles the wait: the start-up failure schedules 5 s, the first retry 10 s, and
    // so on up to 160 s. The sixth retry spends the budget and schedules nothing. Together the
    // waits make 315 s, well inside the 3600 s life of the access token, so expiry plays no part
    // here.
    for (const qint64 delay : {5, 10, 20, 40, 80, 160}) {
        SCOPED_TRACE(delay);
        ASSERT_EQ(notifier->recoveryNotice(), AuthRecoveryNotice::temporaryFailure);
        ASSERT_TRUE(notifier->nextConfirmationRetryAt());
        EXPECT_EQ(*notifier->nextConfirmationRetryAt() - scheduler->now(),
                  std::chrono::seconds(delay));
        // A manual retry does not overtake a scheduled one.
        EXPECT_FALSE(runCoro(notifier->retryAuthentication()));
        scheduler->advance(std::chrono::seconds(delay));
        // Advancing the clock only starts the retry; its connection fails later in the event loop.
        // The retry has ended when a new time is set or the limit is reported, and the next pass
        // may read the delay only then.
        ASSERT_TRUE(waitUntil([&] {
            return notifier->nextConfirmationRetryAt() ||
                   notifier->recoveryNotice() == AuthRecoveryNotice::retryLimitReached;
        }));
    }
    EXPECT_EQ(notifier->state(), AuthStatus::pendingConfirmation);
    EXPECT_EQ(notifier->recoveryNotice(), AuthRecoveryNotice::retryLimitReached);
    EXPECT_FALSE(notifier->nextConfirmationRetryAt());

    // The manual retry renews the spent budget.
    EXPECT_FALSE(runCoro(notifier->retryAuthentication()));
    ASSERT_TRUE(notifier->nextConfirmationRetryAt());
    // The delay begins again at 5 s and does not go on to 320 s.
    EXPECT_EQ(*notifier->nextConfirmationRetryAt() - scheduler->now(), 5s);
    EXPECT_EQ(notifier->recoveryNotice(), AuthRecoveryNotice::temporaryFailure);
}

TEST_F(AuthFixture, AMissingOrLockedKeychainAtStartIsNamedNotBlamedOnTheNetwork) {
    using Reason = toolkit::SecureStorageError::Reason;
    const std::pair<Reason, AuthRecoveryNotice> cases[] = {
        {Reason::unavailable, AuthRecoveryNotice::keychainUnavailable},
        {Reason::locked, AuthRecoveryNotice::keychainLocked},
    };
    { auto notifier = signedIn(); }
    // Reading fails but nothing is removed, so the session saved above survives the first pass and
    // serves the second one too. Each pass makes a new notifier, whose delays start again at 5 s.
    for (const auto& [reason, notice] : cases) {
        SCOPED_TRACE(toString(notice).toStdString());
        keychain->setFailureReason(reason);
        keychain->setFailing(toolkit::InMemorySecureStorage::Operation::read, QString(), true);
        auto notifier = start();
        EXPECT_EQ(notifier->state(), AuthStatus::pendingConfirmation);
        EXPECT_EQ(notifier->recoveryNotice(), notice);
        // It stays named through the automatic retries while the keychain stays as it is.
        ASSERT_TRUE(notifier->nextConfirmationRetryAt());
        scheduler->advance(5s);
        // The first retry meets the same failure and sets the next one 10 s ahead, which is the
        // step the test takes after the keychain recovers.
        ASSERT_TRUE(waitUntil([&] { return notifier->nextConfirmationRetryAt().has_value(); }));
        EXPECT_EQ(notifier->recoveryNotice(), notice);

        // Once the keychain answers, the next retry restores the session.
        keychain->setFailing(toolkit::InMemorySecureStorage::Operation::read, QString(), false);
        scheduler->advance(10s);
        ASSERT_TRUE(waitUntil([&] { return notifier->state() == AuthStatus::authenticated; }));
        EXPECT_EQ(notifier->recoveryNotice(), AuthRecoveryNotice::none);
    }
    // A keychain failure of no particular kind keeps the general notice.
    keychain->setFailureReason(Reason::failed);
    // Set again because each pass of the loop ends with reading switched back on.
    keychain->setFailing(toolkit::InMemorySecureStorage::Operation::read, QString(), true);
    auto notifier = start();
    EXPECT_EQ(notifier->recoveryNotice(), AuthRecoveryNotice::temporaryFailure);
}

TEST_F(AuthFixture, AKeychainThatCannotBeClearedBlocksUntilALocalSignOutSucceeds) {
    auto notifier = signedIn();
    // Only removal fails; reading and writing still work. The sign-out can then forget the user in
    // memory but cannot delete the stored session.
    keychain->setFailing(toolkit::InMemorySecureStorage::Operation::remove, QString(), true);

    EXPECT_FALSE(runCoro(notifier->logout()));
    EXPECT_EQ(notifier->state(), AuthStatus::localStorageBlocked);
    EXPECT_EQ(notifier->recoveryNotice(), AuthRecoveryNotice::localSignOutIncomplete);
    EXPECT_FALSE(notifier->userId());
    // The marker lives in the preferences and not in the keychain, so it can be written although
    // the keychain refuses the removal. The restart below finds it and does not restore the
    // session that is still stored.
    EXPECT_EQ(preferences->getBool(SecureStorageService::kRestoreBlockedV2), true);

    // A restart cannot bring the half-cleared session back.
    {
        auto restarted = start();
        EXPECT_EQ(restarted->state(), AuthStatus::localStorageBlocked);
    }

    // signedIn() has already logged in once, so the check compares with the count at this point
    // and not with zero.
    const int logins = service.count("POST", kLogin);
    EXPECT_FALSE(runCoro(notifier->login(kEmailAddress, kPassword)));
    EXPECT_EQ(service.count("POST", kLogin), logins) << "no request while blocked";
    EXPECT_FALSE(runCoro(notifier->refreshSession()));

    keychain->setFailing(toolkit::InMemorySecureStorage::Operation::remove, QString(), false);
    // This is the way out of the blocked state: it repeats the removal, and once that succeeds a
    // login is accepted again.
    EXPECT_TRUE(runCoro(notifier->retryLocalSignOut()));
    EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
    EXPECT_FALSE(keychain->value(SecureStorageService::kSessionV2));
    EXPECT_TRUE(runCoro(notifier->login(kEmailAddress, kPassword)));
}

TEST_F(AuthFixture, SignOutIsLocalAtOnceAndTellsTheServiceWithinItsBound) {
    auto notifier = signedIn();
    // Copied before the sign-out clears the keychain, because the request to the service must
    // still carry this token.
    const auto stored = storedSession();
    service.setReply("POST", kLogout, Reply::hanging());
    auto future = toolkit::SharedFuture<bool>::fromTask(notifier->logout());
    ASSERT_TRUE(waitUntil([&] { return notifier->state() == AuthStatus::unauthenticated; }));
    EXPECT_FALSE(future.isFinished()) << "the local sign-out comes before the service answers";
    // True although the service never answered: the result speaks for the local sign-out, and the
    // call to the service is given up after its 1 s bound. The 5 s here only limit how long the
    // test waits.
    EXPECT_TRUE(testsupport::runFuture(future, 5s));
    const auto logout = service.requestsTo("POST", kLogout);
    ASSERT_EQ(logout.size(), 1);
    EXPECT_EQ(logout[0].bearerToken(), stored->accessToken().toUtf8());
    EXPECT_FALSE(keychain->value(SecureStorageService::kSessionV2));
}

TEST_F(AuthFixture, ASignInThatNeverAnswersEndsWithItsTimeOut) {
    service.setReply("POST", kLogin, Reply::hanging());
    auto notifier = start();
    // The fixture ends a login after 2 s; the 8 s limit leaves room for that, so a failure here
    // means that the time-out did not work.
    EXPECT_FALSE(runCoro(notifier->login(kEmailAddress, kPassword), 8s));
    EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
}

TEST_F(AuthFixture, AnIncompleteSignInReplyStoresNothing) {
    // Each entry replaces one field of an otherwise complete reply: a date that cannot be read, a
    // null, an empty string, a number sent as text, a lifetime far too large for a time value and
    // a user id of the wrong type.
    for (const char* broken :
         {R"({"refresh_expires_at":"soon"})", R"({"session_id":null})", R"({"refresh_token":""})",
          R"({"expires_in":"3600"})", R"({"expires_in":1e308})", R"({"user_id":7})"}) {
        SCOPED_TRACE(broken);
        auto notifier = start();
        // The handler refers to the loop variable, so it may run only within its own pass. The
        // next pass installs a new one before it logs in.
        service.setHandler("POST", kLogin, [&](const fakeservice::RecordedRequest&) {
            nlohmann::json reply = {{"access_token", "a-token"},
                                    {"user_id", "user-1"},
                                    {"refresh_token", "r-token"},
                                    {"session_id", "s-1"},
                                    {"refresh_expires_at", "2030-01-01T00:00:00Z"},
                                    {"expires_in", 3600}};
            // update() overwrites the keys named in the broken part and keeps the others, so one
            // fault at a time is tested.
            reply.update(nlohmann::json::parse(broken));
            return Reply::json(200, reply);
        });
        EXPECT_FALSE(runCoro(notifier->login(kEmailAddress, kPassword)));
        EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
        EXPECT_FALSE(notifier->userId());
        EXPECT_FALSE(keychain->value(SecureStorageService::kSessionV2));
    }
}

TEST_F(AuthFixture, MalformedRefreshRepliesAreFormatErrorsThatStoreNothing) {
    endpoints.stableSessionsSupported = false;
    { auto first = signedIn(); }
    // The raw keychain text is kept, not the parsed session, so that even a partial rewrite would
    // be noticed.
    const auto before = keychain->value(SecureStorageService::kSessionV2);
    // Encodes the middle part of a three-part token as JWTs do, in URL-safe Base64 without
    // padding. The cases built with it decode correctly and fail only on what the payload says.
    const auto payload = [](const char* json) {
        return QString::fromLatin1(QByteArray(json).toBase64(QByteArray::Base64UrlEncoding |
                                                             QByteArray::OmitTrailingEquals));
    };
    // The first group breaks fields of the reply itself. The tokens of the form "a.x.c" break the
    // payload instead: it is not Base64, not JSON, has an "exp" that is text or beyond the range
    // of a double, or has no "exp" at all.
    const QString cases[] = {
        QStringLiteral(R"({"access_token":null})"),
        QStringLiteral(R"({"access_token":17})"),
        QStringLiteral(R"({"user":"user-1","user_id":null})"),
        QStringLiteral(R"({"user":null,"user_id":null})"),
        QStringLiteral(R"({"expires_in":"3600"})"),
        QStringLiteral(R"({"expires_in":-1e300})"),
        QStringLiteral(R"({"refresh_expires_at":"tomorrow"})"),
        QStringLiteral(R"({"session_mode":5})"),
        QStringLiteral(R"({"access_token":"a.%%%.c"})"),
        QStringLiteral(R"({"access_token":"a.%1.c"})").arg(payload("not json")),
        QStringLiteral(R"({"access_token":"a.%1.c"})").arg(payload(R"({"exp":"later"})")),
        QStringLiteral(R"({"access_token":"a.%1.c"})").arg(payload(R"({"exp":1e400})")),
        QStringLiteral(R"({"access_token":"a.%1.c"})").arg(payload(R"({"sub":"x"})")),
    };
    for (const QString& change : cases) {
        SCOPED_TRACE(change.toStdString());
        // Every pass restores the same untouched session. If an earlier pass had saved something,
        // this start or the comparison at the end would show it.
        auto notifier = start();
        ASSERT_EQ(notifier->state(), AuthStatus::authenticated);
        service.setHandler("POST", kRefresh, [&](const fakeservice::RecordedRequest&) {
            nlohmann::json reply = {{"access_token", "fresh-token"},
                                    {"refresh_token", "rotated"},
                                    {"session_id", "session-1"},
                                    {"user", {{"id", "user-1"}, {"email", "ada@example.test"}}},
                                    {"refresh_expires_at", "2030-01-01T00:00:00Z"},
                                    {"expires_in", 3600}};
            // Parsed without exceptions and then checked, so that a typing error in a case is
            // reported as such and cannot pass for a rejected reply. The 1e400 payload gets
            // through here because it is hidden inside the encoded token.
            const auto patch = nlohmann::json::parse(change.toStdString(), nullptr, false);
            EXPECT_FALSE(patch.is_discarded());
            reply.update(patch);
            return Reply::json(200, reply);
        });
        EXPECT_FALSE(runCoro(notifier->refreshSession()));
        // A reply that cannot be read is not a refusal: the session is kept and waits to be
        // confirmed, where a 401 would have ended it.
        EXPECT_EQ(notifier->state(), AuthStatus::pendingConfirmation);
        EXPECT_EQ(keychain->value(SecureStorageService::kSessionV2), before);
    }
    // Bodies that are not a JSON object at all.
    for (const QByteArray& body : {QByteArray("not json"), QByteArray("[1,2]")}) {
        auto notifier = start();
        Reply reply;
        reply.body = body;
        service.setReply("POST", kRefresh, reply);
        EXPECT_FALSE(runCoro(notifier->refreshSession()));
        EXPECT_EQ(notifier->state(), AuthStatus::pendingConfirmation);
        EXPECT_EQ(keychain->value(SecureStorageService::kSessionV2), before);
    }
}

TEST_F(AuthFixture, AThreePartTokenTakesTheEarlierOfItsExpiryAndExpiresIn) {
    endpoints.issueJwtAccessTokens = true;
    endpoints.accessLifetimeSeconds = 600;
    auto notifier = signedIn();
    const auto stored = storedSession();
    ASSERT_TRUE(stored->accessExpiresAt());
    // The login path uses "expires_in"; a refresh reads the payload too.
    service.setHandler("POST", kStableRefresh, {});
    endpoints.stableSessionsSupported = false;
    // Leaves 10 s of the 600 s lifetime, so the refreshed expiry lies 590 s after the first one
    // and cannot be mistaken for it.
    scheduler->advance(590s);
    ASSERT_TRUE(runCoro(notifier->refreshSession()));
    const auto refreshed = storedSession();
    ASSERT_TRUE(refreshed->accessExpiresAt());
    // Payload "exp" has whole seconds; "expires_in" counts from the client's clock.
    const auto expected = std::chrono::floor<std::chrono::seconds>(scheduler->now() + 600s);
    EXPECT_EQ(*refreshed->accessExpiresAt(), expected);
}

TEST_F(AuthFixture, NoSecretReachesTheLog) {
    // Debug output is switched on for every category, because a secret written only at debug level
    // would otherwise go unseen.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    auto logged = std::make_unique<testsupport::LogCapture>(&testsupport::LogCapture::notServerLog);

    endpoints.stableSessionsSupported = false;
    QStringList secrets = {kPassword};
    auto notifier = start();
    // A rejected password is a secret too: it may be a slip of the real one or belong to another
    // account.
    EXPECT_FALSE(runCoro(notifier->login(kEmailAddress, QStringLiteral("wrong-password-xyz"))));
    secrets << QStringLiteral("wrong-password-xyz");
    ASSERT_TRUE(runCoro(notifier->login(kEmailAddress, kPassword)));
    auto first = *storedSession();
    // The encoded session is added as a whole next to its parts, so a log line that prints the
    // complete record is caught as well.
    secrets << first.accessToken() << first.refreshToken() << first.sessionId() << first.encode();
    // A failed refresh followed by its automatic retry brings the error and retry paths into the
    // log, not only the successful ones.
    service.enqueueReply("POST", kRefresh, Reply::error(500, QStringLiteral("BUSY")));
    EXPECT_FALSE(runCoro(notifier->refreshSession()));
    scheduler->advance(5s);
    ASSERT_TRUE(waitUntil([&] { return notifier->state() == AuthStatus::authenticated; }));
    auto second = *storedSession();
    secrets << second.accessToken() << second.refreshToken();
    EXPECT_TRUE(runCoro(notifier->logout()));

    QStringList captured;
    for (const auto& line : logged->lines()) {
        captured.append(line.category + QLatin1Char(' ') + line.message);
    }
    logged.reset();
    // Filter rules hold for the whole process, so they are set back before the checks and do not
    // flood later tests.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QString log = captured.join(QLatin1Char('\n'));
    // Without this check an empty capture would pass the loop below.
    EXPECT_TRUE(log.contains(QStringLiteral("Attempting email login via API")))
        << "the capture must see the sign-in log";
    for (const QString& secret : secrets) {
        for (const QString& line : captured) {
            // Only the start of the offending line is printed, and not the secret it was compared
            // with.
            EXPECT_FALSE(line.contains(secret))
                << "secret in log line: " << line.left(60).toStdString();
        }
    }
}

TEST_F(AuthFixture, ExpiryWarningsFollowTheRefreshSession) {
    // 60 days are 5,184,000,000 ms, while a signed 32-bit count ends at 2,147,483,647 ms. The
    // warning therefore cannot rest on one timer set for the whole time.
    endpoints.refreshLifetime = std::chrono::hours(24 * 60); // longer than a QTimer can hold
    auto notifier = signedIn();
    EXPECT_EQ(notifier->expiryWarning(), SessionExpiryWarning::none);
    // Traces the remaining time across both limits. This step leaves 24 h and 1 s, so there is no
    // warning yet; 2 s later 23 h 59 min 59 s are left, and after the last step 14 min 59 s.
    scheduler->advance(std::chrono::hours(24 * 59) - 1s);
    EXPECT_EQ(notifier->expiryWarning(), SessionExpiryWarning::none);
    scheduler->advance(2s);
    EXPECT_EQ(notifier->expiryWarning(), SessionExpiryWarning::withinOneDay);
    scheduler->advance(std::chrono::hours(24) - 15min);
    EXPECT_EQ(notifier->expiryWarning(), SessionExpiryWarning::withinFifteenMinutes);
    EXPECT_TRUE(runCoro(notifier->logout()));
    EXPECT_EQ(notifier->expiryWarning(), SessionExpiryWarning::none);
}

TEST_F(AuthFixture, ASignOutDuringASaveUndoesTheWrite) {
    endpoints.stableSessionsSupported = false;
    auto notifier = signedIn();
    keychain->holdWrites();
    auto refresh = toolkit::SharedFuture<bool>::fromTask(notifier->refreshSession());
    // The refresh has its new tokens and is stopped in the middle of saving them. Signing out
    // earlier would only test a refresh that had nothing to write yet.
    ASSERT_TRUE(waitUntil([&] { return keychain->heldWrites() == 1; }));
    auto logout = toolkit::SharedFuture<bool>::fromTask(notifier->logout());
    // The write is let go only after the sign-out has been started, so the new session may reach
    // the keychain after it was meant to be gone. The refresh must then report failure, and the
    // sign-out must leave nothing behind for the restart to find.
    keychain->releaseWrites();
    EXPECT_FALSE(testsupport::runFuture(refresh));
    EXPECT_TRUE(testsupport::runFuture(logout));
    EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
    EXPECT_FALSE(keychain->value(SecureStorageService::kSessionV2));
    auto restarted = start();
    EXPECT_EQ(restarted->state(), AuthStatus::unauthenticated);
}

TEST_F(AuthFixture, IdentityCheckEndsWithTheSignInGeneration) {
    auto notifier = signedIn();
    // The returned check is tied to this sign-in and not to the user id, so work begun under it
    // can tell that the account was left in between, even if the same user came back.
    const auto check = notifier->captureLocalIdentityScope();
    EXPECT_TRUE(check());
    EXPECT_TRUE(runCoro(notifier->logout()));
    EXPECT_TRUE(runCoro(notifier->login(kEmailAddress, kPassword)));
    EXPECT_FALSE(check()) << "the same user signed in again is a new generation";
    // The check may be kept longer than the notifier, so calling it must still work and answer
    // false once the notifier is gone.
    notifier.reset();
    EXPECT_FALSE(check());
}
