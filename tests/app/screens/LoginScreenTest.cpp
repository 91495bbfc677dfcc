/*
 * Tests the login screen from the outside: it clicks and types into named child widgets and then
 * looks at the messages, the requests the service received, the sign-in state and what was stored.
 * The cases cover opening the e-mail form, local validation, a rejected and an accepted password,
 * the texts in two languages, and the links to web pages. Two of them also check that the password
 * is left neither in the keychain nor in the log.
 */
#include "app/screens/LoginScreen.h"
#include "app/widgets/SnackBar.h"
#include "tests/app/screens/ScreenFixture.h"
#include "tests/support/LogCapture.h"

#include <QPointer>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

const QString kLoginPath = QStringLiteral("/auth/login");

class LoginScreenTest : public ScreenFixture {
protected:
    // Call once per test, since it installs a new layout on the window without looking for an
    // existing one.
    LoginScreen* makeScreen() {
        settle();
        auto* screen = new LoginScreen(*container, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(screen);
        window.show();
        return screen;
    }

    void submit(LoginScreen* screen, const QString& email, const QString& password) {
        // The form stays open after the first submit and its opening button is hidden by then, so
        // repeated calls skip that click.
        if (!screen->isEmailFormShown()) {
            click(screen, "login-with-email");
        }
        type(screen, "login-email", email);
        type(screen, "login-password", password);
        click(screen, "login-submit");
    }
};

TEST_F(LoginScreenTest, TheFirstPressOnlyRevealsTheForm) {
    LoginScreen* screen = makeScreen();
    EXPECT_FALSE(shown(screen, "login-email-form"));
    EXPECT_TRUE(shown(screen, "login-with-email"));

    click(screen, "login-with-email");
    EXPECT_TRUE(shown(screen, "login-email-form"));
    EXPECT_FALSE(shown(screen, "login-with-email"));
    EXPECT_FALSE(shown(screen, "login-email-message"));
    EXPECT_FALSE(shown(screen, "login-password-message"));
    // Opening the form is a local step and must not reach the service.
    EXPECT_EQ(service.count("POST", kLoginPath), 0);
}

TEST_F(LoginScreenTest, AnUnacceptableFormShowsItsMessagesAndSendsNothing) {
    struct Case {
        const char* email;
        const char* password;
        const char* emailMessage;
        const char* passwordMessage;
    };
    // An empty expected message means that its label is hidden. The second address fails for want
    // of an @, and the last row expects both messages at once, so checking must not stop at the
    // first bad field.
    const Case cases[] = {
        {"", "secret", "Please enter a valid email address", ""},
        {"ada.example.test", "secret", "Please enter a valid email address", ""},
        {"ada@example.test", "", "", "Please enter password"},
        {"", "", "Please enter a valid email address", "Please enter password"},
    };
    // One screen serves the four rows, so old messages must be cleared too: the second row shows
    // the e-mail message, and the third expects it gone.
    LoginScreen* screen = makeScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        submit(screen, QString::fromLatin1(c.email), QString::fromLatin1(c.password));
        EXPECT_EQ(text(screen, "login-email-message"), QString::fromLatin1(c.emailMessage));
        // The first character of an empty literal is its terminating zero, so this is false for ""
        // and true for a real message.
        EXPECT_EQ(shown(screen, "login-email-message"), *c.emailMessage != 0);
        EXPECT_EQ(text(screen, "login-password-message"), QString::fromLatin1(c.passwordMessage));
        EXPECT_FALSE(screen->isLoading());
    }
    EXPECT_EQ(service.count("POST", kLoginPath), 0);
}

TEST_F(LoginScreenTest, AWrongPasswordShowsTheMessageAndKeepsNothing) {
    // Created before the screen, so that log output from its construction is captured as well.
    const testsupport::LogCapture logs;
    LoginScreen* screen = makeScreen();
    const QString wrong = QStringLiteral("wrong-password-7x");
    // A late answer, so that the running state can be seen.
    service.enqueueReply("POST", kLoginPath,
                         lateReply(401, {{"error", "INVALID_CREDENTIALS"}}, 200ms));
    submit(screen, kScreenEmail, wrong);

    // Looked at right after the click, while the 200 ms reply is still outstanding.
    EXPECT_TRUE(screen->isLoading());
    EXPECT_FALSE(child<QAbstractButton>(screen, "login-submit")->isEnabled());
    // The password field is emptied on submit, before the answer is in.
    EXPECT_TRUE(child<QLineEdit>(screen, "login-password")->text().isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->isLoading(); }));

    EXPECT_EQ(screen->errorMessage(),
              QStringLiteral("Login failed, please check your credentials or network connection."));
    EXPECT_EQ(text(screen, "login-error"), screen->errorMessage());
    EXPECT_TRUE(child<QAbstractButton>(screen, "login-submit")->isEnabled());
    // The request still carried the password, so the field was cleared only after its value had
    // been taken.
    EXPECT_EQ(service.requestsTo("POST", kLoginPath).at(0).json()["password"], wrong.toStdString());
    EXPECT_EQ(status(), AuthStatus::unauthenticated);
    EXPECT_FALSE(storesSession());
    EXPECT_FALSE(keychainHolds(wrong));
    EXPECT_FALSE(logs.messages().join(QLatin1Char('\n')).contains(wrong));
    EXPECT_TRUE(child<QLineEdit>(screen, "login-password")->text().isEmpty());
    // The address stays after a failure, so the user has just the password to type again.
    EXPECT_EQ(child<QLineEdit>(screen, "login-email")->text(), kScreenEmail);
}

TEST_F(LoginScreenTest, TheRightPasswordSignsIn) {
    const testsupport::LogCapture logs;
    LoginScreen* screen = makeScreen();
    submit(screen, kScreenEmail, kScreenPassword);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_EQ(status(), AuthStatus::authenticated);
    EXPECT_TRUE(storesSession());
    EXPECT_TRUE(screen->errorMessage().isEmpty());
    // Success clears the field as failure does, and the two checks after it look for the password
    // in the keychain and the log.
    EXPECT_TRUE(child<QLineEdit>(screen, "login-password")->text().isEmpty());
    EXPECT_FALSE(keychainHolds(kScreenPassword));
    EXPECT_FALSE(logs.messages().join(QLatin1Char('\n')).contains(kScreenPassword));
}

TEST_F(LoginScreenTest, TextsFollowTheTextTable) {
    struct Case {
        // With nullopt the host gets no scope of its own.
        std::optional<QLocale> table;
        const char* title;
        const char* button;
        const char* registerLine;
    };
    const Case cases[] = {
        {QLocale(QLocale::English), "Welcome to Orvanta", "Sign in with Email",
         "Don't have an account? Register"},
        {QLocale(QLocale::Chinese, QLocale::China), "欢迎使用同声传译", "使用邮箱登录",
         "还没有账号？注册"},
        // No scope of its own: the language in effect, the fixture window's English.
        {std::nullopt, "Welcome to Orvanta", "Sign in with Email",
         "Don't have an account? Register"},
    };
    settle();
    for (const Case& c : cases) {
        // A separate top-level widget, not a child of the fixture's window, so a scope given to it
        // is not mixed with the window's.
        QWidget host;
        if (c.table) {
            // Made before the screen, which reads its texts as it is built. The host owns the
            // scope and deletes it.
            new LocalizationScope(&host, *c.table);
        }
        // Declared after its parent, so it is destroyed first and detaches itself; the host then
        // does not try to delete an object on the stack.
        LoginScreen screen(*container, &host);
        EXPECT_EQ(text(&screen, "login-title"), QString::fromUtf8(c.title));
        EXPECT_EQ(child<QAbstractButton>(&screen, "login-with-email")->text(),
                  QString::fromUtf8(c.button));
        QLabel* line = child<QLabel>(&screen, "login-register-link");
        QTextDocument document;
        // The label holds rich text with a link in it. Turning it into plain text compares the
        // sentence a user reads, without the markup.
        document.setHtml(line->text());
        EXPECT_EQ(document.toPlainText(), QString::fromUtf8(c.registerLine));
    }
}

TEST_F(LoginScreenTest, LinksOpenTheirPagesAndAFailureShowsWhy) {
    LoginScreen* screen = makeScreen();
    // Emits the label's signal directly, which spares the test from finding the link's position
    // inside the text.
    Q_EMIT child<QLabel>(screen, "login-register-link")->linkActivated(QStringLiteral("register"));
    Q_EMIT child<QLabel>(screen, "login-legal-links")->linkActivated(QStringLiteral("terms"));
    Q_EMIT child<QLabel>(screen, "login-legal-links")->linkActivated(QStringLiteral("privacy"));
    // Opening is asynchronous, so the test waits for three launches; the list is then compared in
    // the order the links were activated.
    ASSERT_TRUE(testsupport::waitUntil([&] { return opener->launched().size() == 3; }));
    EXPECT_EQ(opener->launched(),
              (QList<QUrl>{QUrl(QStringLiteral("https://orvanta.app/register/")),
                           QUrl(QStringLiteral("https://orvanta.app/terms/")),
                           QUrl(QStringLiteral("https://orvanta.app/privacy/"))}));

    // In Chinese whatever the interface language.
    opener->setFailure(true);
    Q_EMIT child<QLabel>(screen, "login-legal-links")->linkActivated(QStringLiteral("privacy"));
    // No snack bar is expected from the successful launches, so the first one to appear is taken
    // as the failure's.
    ASSERT_TRUE(testsupport::waitUntil([&] { return SnackBar::current(&window) != nullptr; }));
    // The message is a fixed Chinese prefix followed by the launcher's own reason, which stays as
    // the launcher words it.
    EXPECT_EQ(SnackBar::current(&window)->text(),
              QStringLiteral("无法打开隐私政策页面: Exception: ") +
                  UrlLauncherService::kBrowserUnavailable);
}

} // namespace
