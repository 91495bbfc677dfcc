/*
 * Signs in with Google on the desktop against a fake service, with a scripted browser in place of
 * the system one. startWithGoogle() wires the service, its notifier and the auth notifier together
 * and hands the browser's opener to the service. When an attempt opens the authorization page, the
 * browser finds the matching transaction in the fake endpoints and sends requests to the loopback
 * address the client announced, which is how the waiting sign-in gets its callback. A test sets
 * the browser's fields before the attempt and callbackTimeout before startWithGoogle(), which
 * copies it. Page visits run beside the sign-in and may end after it, so tests wait for them
 * before reading their results.
 */
#include "tests/app/providers/auth/AuthFixture.h"
#include "tests/support/LogCapture.h"

#include "app/services/google_auth/DesktopGoogleAuthException.h"
#include "app/services/google_auth/DesktopGoogleAuthService.h"
#include "app/services/google_auth/GoogleAuthNotifier.h"
#include "app/services/google_auth/LoopbackCallbackServer.h"
#include "tests/fake_service/GoogleEndpoints.h"

#include <QLoggingCategory>
#include <QTcpSocket>
#include <nlohmann/json.hpp>

#include <algorithm>

using fakeservice::Reply;
using testsupport::runCoro;
using testsupport::waitUntil;

namespace {

const QString kGoogleStart = QStringLiteral("/auth/desktop/google/start");
const QString kGoogleExchange = QStringLiteral("/auth/desktop/google/exchange");

// Plays the system browser: once asked to open the authorization page it sends the stray
// requests it is given to the loopback address, then follows the page's redirect there (or
// requests the callback with a query of its own).
class ScriptedBrowser {
public:
    struct Visit {
        int status = 0;
        QByteArray body;
    };
    // The target is a function because the state values and the loopback address exist only once
    // the attempt has started, after the test has filled the list.
    struct Stray {
        QByteArray method;
        std::function<QString(const fakeservice::GoogleEndpoints::Transaction&)> target;
    };

    ScriptedBrowser(std::shared_ptr<HttpClient> http, fakeservice::GoogleEndpoints& google)
        : m_http(std::move(http))
        , m_google(google) {}

    // The returned function keeps a pointer to this browser, so the browser must outlive the
    // service that holds it. The visit is started but not awaited: the sign-in gets its true and
    // can go on to wait for the callback while the requests are under way.
    std::function<QCoro::Task<bool>(QUrl)> opener() {
        return [this](QUrl url) -> QCoro::Task<bool> {
            opened.append(url);
            // With browses off the address is still recorded and true is still returned, as with a
            // user who leaves the page open and never finishes it.
            if (browses) {
                m_visits.push_back(toolkit::SharedFuture<void>::fromTask(visit(url)));
            }
            co_return true;
        };
    }

    // Whether every page visit has ended (a visit refers to this browser until then).
    bool idle() const {
        // With no visits yet this is true, so a test that never browses does not wait here.
        return std::all_of(m_visits.begin(), m_visits.end(),
                           [](const auto& visit) { return visit.isFinished(); });
    }

    bool browses = true;
    QList<Stray> strays;
    // The callback's query instead of following the page; empty: follow it.
    std::function<QString(const fakeservice::GoogleEndpoints::Transaction&)> callbackQuery;
    // Filled even when browses is off, so its size tells a test how many attempts have reached the
    // browser.
    QList<QUrl> opened;
    QList<Visit> visits; // strays first, the callback last

private:
    QCoro::Task<Visit> get(QByteArray method, QUrl url) {
        HttpRequest request;
        request.method = method;
        request.url = url;
        request.timeout = 2s;
        const HttpResponse response = co_await m_http->send(request);
        co_return Visit{response.statusCode, response.body};
    }

    // The page is taken by value because nobody awaits this coroutine in opener(): a reference to
    // the opener's argument would dangle after the first suspension.
    QCoro::Task<void> visit(QUrl page) {
        // The page's transaction_id is the key that leads back to the loopback address and the
        // states of this attempt. The transaction is a copy, so it stays valid across the awaits
        // below.
        const auto transaction = m_google.transactions().value(
            QUrlQuery(page).queryItemValue(QStringLiteral("transaction_id")));
        const QUrl loopback(transaction.loopbackUri);
        // Strays go out one after another, which keeps visits in the order of the list. The loop
        // holds its place in strays across each await, so a test must not change the list while a
        // visit runs. Resolving "/favicon.ico" against the loopback address keeps its host and
        // port and replaces the path.
        for (const auto& stray : strays) {
            visits.append(
                co_await get(stray.method, loopback.resolved(QUrl(stray.target(transaction)))));
        }
        QUrl callback = loopback;
        if (callbackQuery) {
            callback.setQuery(callbackQuery(transaction));
        } else {
            // The Location header is read here and requested as a separate step, so the answer to
            // the callback itself can be recorded. It is parsed as encoded text to keep the
            // percent-encoding of the state and the code.
            HttpRequest request;
            request.url = page;
            request.timeout = 2s;
            const HttpResponse redirect = co_await m_http->send(request);
            callback = QUrl::fromEncoded(redirect.header("location"));
        }
        visits.append(co_await get("GET", callback));
    }

    std::shared_ptr<HttpClient> m_http;
    fakeservice::GoogleEndpoints& m_google;
    // Kept so that idle() can tell when the unawaited visits have ended.
    std::vector<toolkit::SharedFuture<void>> m_visits;
};

// Carries no JSON, so the client finds no error code in it and has to choose one from the failure
// itself.
Reply emptyReply(int status) {
    Reply reply;
    reply.status = status;
    reply.contentType = "text/plain";
    return reply;
}

// A refused connection gives false, and the wait is bounded at two seconds. A listening socket
// completes the connection in the operating system, so this works even if the listener lives on
// the calling thread.
bool loopbackPortAccepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

class GoogleSignInTest : public AuthFixture {
protected:
    // Runs before the members are destroyed: a visit still suspended at that point would resume
    // into a browser that no longer exists.
    void TearDown() override {
        EXPECT_TRUE(waitUntil([this] { return browser.idle(); }));
    }

    // Builds a fresh chain on each call and replaces googleService and googleAuth, so a test can
    // drive the service directly or read the Google state beside the notifier it gets back.
    std::unique_ptr<AuthStateNotifier> startWithGoogle() {
        DesktopGoogleAuthService::Dependencies deps;
        deps.httpClient = http;
        deps.apiBaseUrl = service.apiBaseUrl();
        deps.platform = QStringLiteral("linux");
        deps.deviceIdLoader = [this] { return storage->getOrCreateDeviceId(); };
        deps.appVersionLoader = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("1.0.0");
        };
        deps.browserOpener = browser.opener();
        deps.requestTimeout = 2s;
        // Copied now: a later change of the field takes effect only with the next
        // startWithGoogle().
        deps.callbackTimeout = callbackTimeout;
        googleService = std::make_shared<DesktopGoogleAuthService>(std::move(deps));
        googleAuth = std::make_shared<GoogleAuthNotifier>(googleService);
        auto authDeps = dependencies();
        authDeps.googleAuth = googleAuth;
        auto notifier = std::make_unique<AuthStateNotifier>(authDeps);
        // Initialization has to end first, or a test could read a state that start-up is still
        // about to change.
        testsupport::runFuture(notifier->initializationFuture());
        return notifier;
    }

    // The exception code of one attempt through the service alone.
    QString failureCodeOfSignIn() {
        // Goes past both notifiers because googleAuth shows a message where the service throws a
        // code. Another exception type is not caught and fails the test. The text for success is
        // none of the codes expected here, so an unexpected sign-in shows up as a mismatch.
        try {
            runCoro(googleService->signIn());
        } catch (const DesktopGoogleAuthException& e) {
            return e.code();
        }
        return QStringLiteral("(signed in)");
    }

    // Takes the port from the loopback_uri of the latest start request, so after several attempts
    // it belongs to the last one. Without a start request it is 0.
    quint16 lastLoopbackPort() const {
        const auto starts = service.requestsTo("POST", kGoogleStart);
        return starts.isEmpty() ? 0
                                : QUrl(QString::fromStdString(
                                           starts.last().json()["loopback_uri"].get<std::string>()))
                                      .port();
    }

    // Declaration order matters: the browser keeps a reference to google, so google is built first
    // and destroyed last. The service comes after the browser for the same reason, since its
    // opener points to it.
    fakeservice::GoogleEndpoints google{service, endpoints};
    ScriptedBrowser browser{http, google};
    std::chrono::milliseconds callbackTimeout = 5s;
    std::shared_ptr<DesktopGoogleAuthService> googleService;
    std::shared_ptr<GoogleAuthNotifier> googleAuth;
};

} // namespace

TEST_F(GoogleSignInTest, TheBrowsersRedirectSignsInWhileStrayRequestsAreAnsweredAndIgnored) {
    // Debug output is switched on so that the search for leaked codes at the end covers the most
    // detailed lines too.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    auto logged = std::make_unique<testsupport::LogCapture>(&testsupport::LogCapture::notServerLog);

    using Transaction = fakeservice::GoogleEndpoints::Transaction;
    // Each stray misses the accepted callback in its own way: another path, the client's state
    // instead of the service's, the right state but sent by POST, and no query at all. Four strays
    // and the redirect make the five visits expected below.
    browser.strays = {
        {"GET", [](const Transaction&) { return QStringLiteral("/favicon.ico"); }},
        {"GET",
         [](const Transaction& t) {
             return QStringLiteral("/oauth/callback?state=") + t.clientState +
                    QStringLiteral("&code=forged");
         }},
        {"POST",
         [](const Transaction& t) {
             return QStringLiteral("/oauth/callback?state=") + t.serviceState +
                    QStringLiteral("&code=forged");
         }},
        {"GET", [](const Transaction&) { return QStringLiteral("/oauth/callback"); }},
    };
    auto notifier = startWithGoogle();
    ASSERT_TRUE(runCoro(notifier->loginWithGoogle()));
    const QStringList captured = logged->messages();
    logged.reset();
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    EXPECT_EQ(notifier->state(), AuthStatus::authenticated);
    EXPECT_EQ(notifier->userId(), QStringLiteral("google-user-1"));
    EXPECT_EQ(notifier->userName(), QStringLiteral("Grace"));
    const auto stored = storedSession();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->loginType(), QStringLiteral("google"));
    EXPECT_EQ(stored->userEmail(), QStringLiteral("grace@example.test"));
    EXPECT_EQ(googleAuth->state().status, GoogleAuthStatus::authenticated);

    // Every request, stray or not, gets the same page; only the redirect ends the wait (the
    // client's own state is not the service's).
    ASSERT_TRUE(waitUntil([&] { return browser.visits.size() == 5; }));
    for (const auto& visit : browser.visits) {
        EXPECT_EQ(visit.status, 200);
        EXPECT_EQ(visit.body, LoopbackCallbackServer::kReturnPage);
    }
    EXPECT_EQ(service.count("POST", kGoogleExchange), 1) << "the forged code is never exchanged";

    // value(0) gives an empty request if none was sent, so the checks below fail instead of
    // reading past the end of the list.
    const auto start = service.requestsTo("POST", kGoogleStart).value(0);
    EXPECT_EQ(start.header("content-type"), "application/json");
    EXPECT_FALSE(start.hasHeader("authorization"));
    const auto body = start.json();
    EXPECT_EQ(body["platform"], "linux");
    EXPECT_EQ(body["app_version"], "1.0.0");
    EXPECT_EQ(body["device_id"], keychain->value(SecureStorageService::kDeviceId)->toStdString());
    // Compares the raw text because the parsed JSON would not show that loopback_uri comes first.
    // It also pins the numeric address rather than a host name.
    EXPECT_TRUE(start.body.startsWith("{\"loopback_uri\":\"http://127.0.0.1:"));
    EXPECT_FALSE(loopbackPortAccepts(lastLoopbackPort())) << "the port is released";
    EXPECT_FALSE(googleService->isWaiting());

    const auto transaction = google.transactions().value(QStringLiteral("txn-1"));
    // Neither the real code nor the forged one may appear in a log line. Were the transaction not
    // found, its empty code would be contained in each captured line and the check would fail.
    for (const QString& line : captured) {
        EXPECT_FALSE(line.contains(transaction.code)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("forged"))) << line.toStdString();
    }
}

TEST_F(GoogleSignInTest, ARedirectWithAnErrorOrWithoutACodeEndsTheAttemptAndReleasesThePort) {
    struct Case {
        const char* query; // %1 is the service's state
        const char* code;
        const char* message;
    };
    // An error value is passed on as the code even if it has no message of its own: access_denied
    // keeps its name but gets the general text. A matching state with an empty code is a failure
    // as well, not a stray request to wait past.
    for (const Case c :
         {Case{"state=%1&error=OAUTH_CANCELLED", "OAUTH_CANCELLED", "Google sign-in was cancelled"},
          Case{"state=%1&error=access_denied", "access_denied",
               "Google sign-in could not be completed"},
          Case{"state=%1&code=", "OAUTH_CODE_INVALID",
               "Google sign-in returned an invalid code"}}) {
        SCOPED_TRACE(c.query);
        // Safe to clear because the previous round waited for idle(). Without it the wait for a
        // visit below could be met by an old one.
        browser.visits.clear();
        // Holds the loop's case by reference, so each visit has to end before the round does; the
        // idle() wait further down sees to that.
        browser.callbackQuery = [&c](const fakeservice::GoogleEndpoints::Transaction& t) {
            return QString::fromLatin1(c.query).arg(t.serviceState);
        };
        auto notifier = startWithGoogle();
        EXPECT_FALSE(runCoro(notifier->loginWithGoogle()));
        EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
        EXPECT_EQ(googleAuth->state().error, QString::fromLatin1(c.message));
        ASSERT_TRUE(waitUntil([&] { return !browser.visits.isEmpty(); }));
        EXPECT_EQ(browser.visits.last().status, 200);
        EXPECT_FALSE(loopbackPortAccepts(lastLoopbackPort()));
        // Runs a second attempt through the service alone, which yields the code where the first
        // gave the message. It also shows that a failed attempt does not block the next.
        EXPECT_EQ(failureCodeOfSignIn(), QString::fromLatin1(c.code)) << "a new attempt starts";
        ASSERT_TRUE(waitUntil([this] { return browser.idle(); }));
        EXPECT_FALSE(storedSession());
    }
    // Covers six attempts, two for each of the three cases.
    EXPECT_EQ(service.count("POST", kGoogleExchange), 0);
}

TEST_F(GoogleSignInTest, NoRedirectWithinTheWaitTimesOutAndACancelEndsTheWaitAtOnce) {
    browser.browses = false;
    callbackTimeout = 300ms;
    auto notifier = startWithGoogle();
    EXPECT_FALSE(runCoro(notifier->loginWithGoogle()));
    EXPECT_EQ(googleAuth->state().error, QStringLiteral("Google sign-in timed out"));
    EXPECT_FALSE(loopbackPortAccepts(lastLoopbackPort()));

    // Far longer than the two seconds allowed for the login below, so only the cancel can explain
    // its end.
    callbackTimeout = 60s;
    notifier = startWithGoogle();
    // Starts the login without waiting for it, which leaves the test free to cancel it.
    auto login = toolkit::SharedFuture<bool>::fromTask(notifier->loginWithGoogle());
    // The attempt that timed out opened the first page, so the second entry means this one has
    // reached the browser.
    ASSERT_TRUE(waitUntil([&] { return browser.opened.size() == 2; })) << "now waiting";
    const quint16 port = lastLoopbackPort();
    // Shows the port open beforehand, so that the refusal after the cancel means something. That
    // second check does not wait: the port must be closed by the time the cancel returns.
    EXPECT_TRUE(loopbackPortAccepts(port));
    runCoro(notifier->cancelGoogleLogin());
    EXPECT_FALSE(loopbackPortAccepts(port));
    EXPECT_FALSE(testsupport::runFuture(login, 2s));
    EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
    EXPECT_FALSE(googleService->isWaiting());
}

TEST_F(GoogleSignInTest, OnlyAnAbsoluteHttpsAuthorizationAddressReachesTheBrowser) {
    // The notifier is dropped at once; the attempts below need only googleService, which the
    // fixture keeps.
    startWithGoogle();
    struct Case {
        const char* address;
        const char* code;
    };
    // Two kinds of failure: an address that parses but is not acceptable is rejected, while one
    // that is no valid URL, such as the unclosed bracket or the empty text, counts as a provider
    // error.
    for (const Case c :
         {Case{"file:///etc/passwd", "OAUTH_AUTHORIZATION_URL_REJECTED"},
          Case{"javascript:alert(1)", "OAUTH_AUTHORIZATION_URL_REJECTED"},
          Case{"http://accounts.example.test/auth", "OAUTH_AUTHORIZATION_URL_REJECTED"},
          Case{"ftp://accounts.example.test/auth", "OAUTH_AUTHORIZATION_URL_REJECTED"},
          Case{"/auth/relative", "OAUTH_AUTHORIZATION_URL_REJECTED"},
          Case{"https:///no-host", "OAUTH_AUTHORIZATION_URL_REJECTED"},
          Case{"http://[::1", "OAUTH_PROVIDER_ERROR"}, Case{"", "OAUTH_PROVIDER_ERROR"}}) {
        SCOPED_TRACE(c.address);
        service.enqueueReply("POST", kGoogleStart,
                             Reply::json(200, {{"authorization_url", c.address},
                                               {"transaction_id", "txn-x"},
                                               {"state", "state-x"}}));
        EXPECT_EQ(failureCodeOfSignIn(), QString::fromLatin1(c.code));
        EXPECT_TRUE(browser.opened.isEmpty());
        EXPECT_FALSE(googleService->isWaiting());
    }
    for (const char* allowed : {"https://accounts.example.test/o/auth?x=1",
                                "http://127.0.0.1:8080/authorize", "http://localhost/authorize"}) {
        EXPECT_TRUE(
            DesktopGoogleAuthService::isAllowedAuthorizationUrl(QUrl(QString::fromLatin1(allowed))))
            << allowed;
    }
}

TEST_F(GoogleSignInTest, RefusedStartsAndIncompleteSessionsSignNobodyIn) {
    auto notifier = startWithGoogle();
    struct Case {
        Reply reply;
        const char* code;
    };
    // Only a textual error field becomes the code. The reply without JSON and the one whose error
    // is the number 5 both fall back to AUTH_TEMPORARILY_UNAVAILABLE.
    for (const Case& c : {Case{emptyReply(503), "AUTH_TEMPORARILY_UNAVAILABLE"},
                          Case{Reply::json(403, {{"error", "GOOGLE_DISABLED"}}), "GOOGLE_DISABLED"},
                          Case{Reply::json(400, {{"error", 5}}), "AUTH_TEMPORARILY_UNAVAILABLE"}}) {
        SCOPED_TRACE(c.code);
        service.enqueueReply("POST", kGoogleStart, c.reply);
        EXPECT_EQ(failureCodeOfSignIn(), QString::fromLatin1(c.code));
    }
    EXPECT_TRUE(browser.opened.isEmpty());

    // A session reply without the user's e-mail stores nothing.
    service.enqueueReply("POST", kGoogleExchange,
                         Reply::json(200, {{"access_token", "access-g"},
                                           {"user", {{"id", "google-user-1"}}},
                                           {"refresh_token", "refresh-g"},
                                           {"session_id", "session-g"},
                                           {"refresh_expires_at", "2099-01-01T00:00:00Z"},
                                           {"expires_in", 3600}}));
    // Here the start and the redirect succeed and only the exchange reply is incomplete. The user
    // id it does contain must not reach the notifier either.
    EXPECT_FALSE(runCoro(notifier->loginWithGoogle()));
    EXPECT_EQ(notifier->state(), AuthStatus::unauthenticated);
    EXPECT_FALSE(storedSession());
    EXPECT_FALSE(notifier->userId());
}

// A Google sign-in started over a live session (the settings screen confirming the user) that
// is cancelled or refused leaves that session as it was: signed in, in memory and in the
// keychain, with no sign-in screen shown over it. A complete new session replaces it.
TEST_F(GoogleSignInTest, AReauthenticationWithoutANewSessionKeepsTheSignedInUser) {
    callbackTimeout = 60s;
    auto notifier = startWithGoogle();
    ASSERT_TRUE(runCoro(notifier->login(kEmailAddress, kPassword)));
    const auto before = storedSession();
    ASSERT_TRUE(before);
    QList<AuthStatus> left;
    // Connected after the password login, so that login's own state changes are not recorded.
    QObject::connect(notifier.get(), &AuthStateNotifier::stateChanged,
                     [&](AuthStatus, AuthStatus next) {
                         if (next != AuthStatus::authenticated) {
                             left.append(next);
                         }
                     });

    browser.browses = false;
    auto cancelled = toolkit::SharedFuture<bool>::fromTask(notifier->loginWithGoogle());
    ASSERT_TRUE(waitUntil([&] { return browser.opened.size() == 1; }));
    runCoro(notifier->cancelGoogleLogin());
    EXPECT_FALSE(testsupport::runFuture(cancelled, 2s));

    browser.browses = true;
    browser.callbackQuery = [](const fakeservice::GoogleEndpoints::Transaction& t) {
        return QStringLiteral("state=%1&error=access_denied").arg(t.serviceState);
    };
    EXPECT_FALSE(runCoro(notifier->loginWithGoogle()));
    EXPECT_FALSE(runCoro(notifier->loginWithApple()));

    // Covers three failed attempts: the cancelled one, the denied one and the one with Apple.
    EXPECT_TRUE(left.isEmpty()) << "the session was never shown as signed out";
    EXPECT_EQ(notifier->state(), AuthStatus::authenticated);
    EXPECT_EQ(notifier->userId(), QStringLiteral("user-1"));
    // The same token as before shows that the failed attempts neither dropped nor renewed the
    // session.
    EXPECT_EQ(runCoro(notifier->getValidAccessToken()), before->accessToken());
    ASSERT_TRUE(storedSession());
    EXPECT_EQ(storedSession()->sessionId(), before->sessionId());

    // The browser returns with another account: that account's session replaces this one.
    browser.callbackQuery = nullptr;
    // With callbackQuery empty again, the next visit follows the page's own redirect and brings
    // back a real code.
    ASSERT_TRUE(waitUntil([this] { return browser.idle(); }));
    EXPECT_TRUE(runCoro(notifier->loginWithGoogle()));
    EXPECT_EQ(notifier->userId(), QStringLiteral("google-user-1"));
    EXPECT_EQ(storedSession()->userId(), QStringLiteral("google-user-1"));
    EXPECT_TRUE(left.contains(AuthStatus::unauthenticated)) << "the first user's views went";
}
