#include "app/screens/LoginScreen.h"
#include "app/services/google_auth/DesktopGoogleAuthService.h"
#include "tests/app/screens/ScreenFixture.h"
#include "tests/fake_service/GoogleEndpoints.h"

#include <QVBoxLayout>

namespace {

// The system browser as the sign-in screen meets it: asked to open the authorization page, it
// either leaves it open (the user does nothing) or follows its redirect back to the program.
class ScreenBrowser {
public:
    std::function<QCoro::Task<bool>(QUrl)> opener() {
        // Answers true at once, even when it follows the redirect. The visit runs beside the
        // sign-in, which first has to get its answer before it can wait for the callback.
        return [this](QUrl url) -> QCoro::Task<bool> {
            ++opened;
            if (follows) {
                m_visit = toolkit::SharedFuture<void>::fromTask(visit(url));
            }
            co_return true;
        };
    }
    // True as well when no visit was ever started, as in the cancelling test.
    bool idle() const { return !m_visit || m_visit->isFinished(); }

    bool follows = false;
    int opened = 0;

private:
    // Takes the URL by value because the coroutine outlives the opener call that started it. It
    // makes two requests: the first fetches the redirect, the second loads its target.
    QCoro::Task<void> visit(QUrl page) {
        HttpRequest request;
        request.url = page;
        request.timeout = 2s;
        const HttpResponse redirect = co_await m_http->send(request);
        HttpRequest callback;
        // The target is read from the response header, so the client has to hand back the redirect
        // and not follow it. The header holds an encoded URL, hence fromEncoded().
        callback.url = QUrl::fromEncoded(redirect.header("location"));
        callback.timeout = 2s;
        co_await m_http->send(callback);
    }

    std::shared_ptr<HttpClient> m_http = std::make_shared<HttpClient>();
    std::optional<toolkit::SharedFuture<void>> m_visit;
};

class GoogleSignInScreenTest : public ScreenFixture {
protected:
    GoogleSignInScreenTest() {
        // Replaced in the constructor, before a test body can build a screen that uses the
        // service.
        container->overrideWith(desktopGoogleAuthServiceProvider, [this](toolkit::state::Ref&) {
            DesktopGoogleAuthService::Dependencies deps;
            deps.httpClient = std::make_shared<HttpClient>();
            deps.apiBaseUrl = service.apiBaseUrl();
            deps.platform = QStringLiteral("linux");
            deps.deviceIdLoader = [this] { return storage->getOrCreateDeviceId(); };
            deps.appVersionLoader = []() -> QCoro::Task<std::optional<QString>> {
                co_return QStringLiteral("1.0.0");
            };
            // The callback keeps a pointer to the browser member, which therefore has to outlive
            // the sign-in.
            deps.browserOpener = browser.opener();
            deps.requestTimeout = 2s;
            return std::make_shared<DesktopGoogleAuthService>(std::move(deps));
        });
    }
    // A visit may still be reading the callback's response when the test body ends. It uses the
    // browser's own members, so it must finish before the fixture is destroyed.
    void TearDown() override {
        EXPECT_TRUE(testsupport::waitUntil([this] { return browser.idle(); }));
    }

    LoginScreen* makeScreen() {
        settle();
        auto* screen = new LoginScreen(*container, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(screen);
        window.show();
        return screen;
    }

    fakeservice::GoogleEndpoints google{service, endpoints};
    ScreenBrowser browser;
};

TEST_F(GoogleSignInScreenTest, CancellingAWaitingSignInShowsTheFailureAndFreesTheButtons) {
    LoginScreen* screen = makeScreen();
    EXPECT_FALSE(shown(screen, "login-cancel-google"));
    click(screen, "login-with-google");
    // The click only starts the sign-in; the opened browser shows that it has got as far as
    // waiting for the user.
    ASSERT_TRUE(testsupport::waitUntil([&] { return browser.opened == 1; }));

    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(screen->isGoogleSignInPending());
    EXPECT_FALSE(child<QAbstractButton>(screen, "login-with-google")->isEnabled());
    EXPECT_FALSE(child<QAbstractButton>(screen, "login-recover-account")->isEnabled());
    EXPECT_TRUE(shown(screen, "login-with-email"));
    EXPECT_TRUE(shown(screen, "login-cancel-google"));

    click(screen, "login-cancel-google");
    // The browser never returns in this test, so the cancel button is what ends the loading.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_FALSE(screen->isGoogleSignInPending());
    EXPECT_EQ(screen->errorMessage(), QStringLiteral("Google login failed, please try again."));
    EXPECT_TRUE(child<QAbstractButton>(screen, "login-with-google")->isEnabled());
    EXPECT_TRUE(child<QAbstractButton>(screen, "login-recover-account")->isEnabled());
    EXPECT_FALSE(shown(screen, "login-cancel-google"));
    EXPECT_EQ(status(), AuthStatus::unauthenticated);
}

TEST_F(GoogleSignInScreenTest, TheBrowsersReturnSignsIn) {
    // Set before the click, as the opener reads it when it is called.
    browser.follows = true;
    LoginScreen* screen = makeScreen();
    click(screen, "login-with-google");
    ASSERT_TRUE(testsupport::waitUntil([&] { return status() == AuthStatus::authenticated; }));
    // The address comes from the fake Google account, not from anything typed into the screen.
    EXPECT_EQ(notifier().userEmail(), google.account.email);
    EXPECT_TRUE(storesSession());
    EXPECT_TRUE(screen->errorMessage().isEmpty());
}

} // namespace
