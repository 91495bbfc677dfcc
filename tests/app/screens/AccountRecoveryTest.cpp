/*
 * Drives the recovery of a deactivated account from the login screen through its dialogs, and
 * checks the requests sent and what the screen shows afterwards. A test sets the service's
 * replies, builds the screen, opens the recovery dialog and goes on with the password or with an
 * e-mailed code. Dialogs and replies arrive through the event loop, so each step waits for a
 * visible dialog or for the end of loading. The last tests cover the language of the texts and a
 * screen deleted in the middle of a recovery.
 */
#include "app/screens/AccountRecoveryDialog.h"
#include "app/screens/LoginScreen.h"
#include "app/screens/RecoveryCodeDialog.h"
#include "app/widgets/SnackBar.h"
#include "tests/app/screens/ScreenFixture.h"

#include <QVBoxLayout>

namespace {

const QString kRecoverPath = QStringLiteral("/account/deletion-recoveries");
const QString kCodePath = QStringLiteral("/account/deletion-recoveries/email-otp");

class AccountRecoveryTest : public ScreenFixture {
protected:
    AccountRecoveryTest() {
        // This installation holds a deletion-notice capability.
        keychain->setValue(SecureStorageService::kDeletionCapability,
                           QString(48, QLatin1Char('c')));
    }

    // To be called once per test: it gives the fixture's window its layout, and a Qt widget takes
    // only one. The screen belongs to the window.
    LoginScreen* makeScreen() {
        settle();
        auto* screen = new LoginScreen(*container, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(screen);
        window.show();
        return screen;
    }

    // Polls until a dialog of this type exists somewhere below `parent` and is visible. On a
    // timeout the expectation fails but the test goes on, possibly with a null result, so callers
    // check it before use.
    template <typename Dialog> Dialog* openDialog(const QWidget* parent) {
        Dialog* dialog = nullptr;
        EXPECT_TRUE(testsupport::waitUntil([&] {
            dialog = parent->findChild<Dialog*>();
            return dialog && dialog->isVisible();
        }));
        return dialog;
    }
    AccountRecoveryDialog* startRecovery(LoginScreen* screen) {
        click(screen, "login-recover-account");
        return openDialog<AccountRecoveryDialog>(screen);
    }
    // The service answers 200 in both cases; only the flag in the body tells whether the account
    // was restored.
    static fakeservice::Reply recovered(bool yes) {
        return fakeservice::Reply::json(200, {{"recovered", yes}});
    }
};

TEST_F(AccountRecoveryTest, RecoveryWithThePasswordShowsTheFormAndKeepsTheAddress) {
    service.setReply("POST", kRecoverPath, recovered(true));
    LoginScreen* screen = makeScreen();
    AccountRecoveryDialog* dialog = startRecovery(screen);
    ASSERT_NE(dialog, nullptr);
    // Blanks around the address are cut off before sending, while those in the password below are
    // part of it and sent unchanged.
    type(dialog, "account-recovery-email", QStringLiteral("  ada@example.test "));
    // Without a password the primary action does nothing.
    click(dialog, "account-recovery-with-password");
    EXPECT_TRUE(dialog->isVisible());
    type(dialog, "account-recovery-password", QStringLiteral(" pass word "));
    click(dialog, "account-recovery-with-password");

    ASSERT_TRUE(testsupport::waitUntil([&] { return service.count("POST", kRecoverPath) == 1; }));
    const nlohmann::json body = service.requestsTo("POST", kRecoverPath).at(0).json();
    EXPECT_EQ(body["email"], "ada@example.test");
    EXPECT_EQ(body["password"], " pass word ");
    // The request count rises before the reply has been handled, so the outcome is read only once
    // loading has ended.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->isLoading(); }));
    // The form was never opened by a click here; the successful recovery brings it up for the next
    // sign-in.
    EXPECT_TRUE(screen->isEmailFormShown());
    EXPECT_TRUE(screen->errorMessage().isEmpty());
    EXPECT_EQ(screen->email(), QStringLiteral("ada@example.test"));
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->text(),
              QStringLiteral("Account restored. Sign in again."));
    // The e-mail form is not filled from it; the next recovery starts with it.
    EXPECT_TRUE(child<QLineEdit>(screen, "login-email")->text().isEmpty());
    AccountRecoveryDialog* again = startRecovery(screen);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(child<QLineEdit>(again, "account-recovery-email")->text(),
              QStringLiteral("ada@example.test"));
}

// A deactivated account refuses the sign-in; the recovery that follows starts with the
// address the user just typed, as typed.
TEST_F(AccountRecoveryTest, AFailedSignInLeavesItsAddressForTheRecovery) {
    service.setReply("POST", QStringLiteral("/auth/login"),
                     fakeservice::Reply::error(403, QStringLiteral("ACCOUNT_DEACTIVATED")));
    LoginScreen* screen = makeScreen();
    click(screen, "login-with-email");
    // The leading blank shows that the address is carried over exactly as typed; trimming is left
    // to the sending of the recovery.
    const QString typed = QStringLiteral(" ada@example.test");
    type(screen, "login-email", typed);
    type(screen, "login-password", QStringLiteral("secret"));
    click(screen, "login-submit");
    // Loading may not have begun at the first poll, so the message is awaited too; it shows that
    // the reply has been handled.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !screen->isLoading() && !screen->errorMessage().isEmpty(); }));
    EXPECT_EQ(screen->email(), typed);

    AccountRecoveryDialog* dialog = startRecovery(screen);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QLineEdit>(dialog, "account-recovery-email")->text(), typed);
}

TEST_F(AccountRecoveryTest, ARefusalAndAFailureShowTheirOwnMessages) {
    struct Case {
        fakeservice::Reply reply;
        const char* message;
    };
    // A 200 that says "not recovered" has its own message. A rejected login and a dropped
    // connection share another, so the user is not told which of the two it was.
    const Case cases[] = {
        {recovered(false), "Account recovery failed. Check your credentials and recovery period."},
        {fakeservice::Reply::error(401, QStringLiteral("INVALID_CREDENTIALS")),
         "Recovery failed. Use the Mac that requested deletion and check your credentials."},
        {fakeservice::Reply::connectionReset(),
         "Recovery failed. Use the Mac that requested deletion and check your credentials."},
    };
    LoginScreen* screen = makeScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        service.setReply("POST", kRecoverPath, c.reply);
        AccountRecoveryDialog* dialog = startRecovery(screen);
        ASSERT_NE(dialog, nullptr);
        type(dialog, "account-recovery-email", kScreenEmail);
        type(dialog, "account-recovery-password", QStringLiteral("secret"));
        click(dialog, "account-recovery-with-password");
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !screen->isLoading() && !screen->errorMessage().isEmpty(); }));
        EXPECT_EQ(screen->errorMessage(), QString::fromUtf8(c.message));
        // After a failure the screen stays on the choice of sign-in methods with the recovery
        // button enabled, so another attempt can start at once.
        EXPECT_FALSE(screen->isEmailFormShown());
        EXPECT_TRUE(child<QAbstractButton>(screen, "login-recover-account")->isEnabled());
        // The next round looks for a dialog by type and would otherwise find this one while it is
        // still going away.
        testsupport::waitUntil([&] { return !screen->findChild<AccountRecoveryDialog*>(); });
    }
}

TEST_F(AccountRecoveryTest, AnEmailCodeOfTheWrongLengthEndsTheRecoveryQuietly) {
    service.setReply("POST", kCodePath,
                     fakeservice::Reply::json(200, {{"challenge_id", "challenge-1"},
                                                    {"expires_at", "2099-01-01T00:00:00Z"}}));
    service.setReply("POST", kRecoverPath, recovered(true));
    LoginScreen* screen = makeScreen();
    AccountRecoveryDialog* dialog = startRecovery(screen);
    ASSERT_NE(dialog, nullptr);
    // Asking for a code with an address that has no @ does nothing: the dialog stays open and
    // shows no message.
    type(dialog, "account-recovery-email", QStringLiteral("no-at-sign"));
    click(dialog, "account-recovery-use-code");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(shown(dialog, "account-recovery-email-message"));

    struct Case {
        const char* code;
        int recoveries;
    };
    // The first code has nine characters but only seven digits, so blanks do not make up the
    // length; eight digits are accepted. The expected counts are running totals, as the service is
    // not cleared between rounds.
    for (const Case c : {Case{" 1234567 ", 0}, Case{"12345678", 1}}) {
        SCOPED_TRACE(c.code);
        // The first round goes on with the dialog opened above; the second needs a new one.
        if (!dialog) {
            dialog = startRecovery(screen);
            ASSERT_NE(dialog, nullptr);
        }
        type(dialog, "account-recovery-email", kScreenEmail);
        click(dialog, "account-recovery-use-code");
        // This dialog closes once a code is asked for, so the pointer is dropped and not used
        // again.
        dialog = nullptr;
        auto* codeDialog = openDialog<RecoveryCodeDialog>(screen);
        ASSERT_NE(codeDialog, nullptr);
        // Loading lasts for the whole recovery, including the time the code dialog is open, so its
        // end below means that the recovery is over.
        EXPECT_TRUE(screen->isLoading());
        type(codeDialog, "recovery-code", QString::fromLatin1(c.code));
        click(codeDialog, "recovery-code-verify");
        ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->isLoading(); }));
        EXPECT_EQ(service.count("POST", kRecoverPath), c.recoveries);
        EXPECT_TRUE(screen->errorMessage().isEmpty());
    }
    // The only recovery sent joins the challenge id from the service's reply with the code typed
    // by the user.
    const nlohmann::json body = service.requestsTo("POST", kRecoverPath).at(0).json();
    EXPECT_EQ(body["challenge_id"], "challenge-1");
    EXPECT_EQ(body["otp_code"], "12345678");
    // A code that failed does not leave its challenge for later: the second round asked for a new
    // one.
    EXPECT_EQ(service.count("POST", kCodePath), 2);
}

TEST_F(AccountRecoveryTest, RecoveryTextsFollowTheChosenLanguageNotTheSystemLocale) {
    // A default-constructed QLocale is a copy of the current default. The default applies to the
    // whole process, so it has to be put back for the tests that follow.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    settle();
    // The fixture window's English is the chosen language; the Chinese system locale is not.
    QWidget host;
    // On the stack and declared after its parent, so it is destroyed first; otherwise the parent
    // would delete it as its child.
    LoginScreen screen(*container, &host);
    EXPECT_EQ(text(&screen, "login-title"), QStringLiteral("Welcome to Orvanta"));
    EXPECT_EQ(child<QAbstractButton>(&screen, "login-recover-account")->text(),
              QStringLiteral("Recover a deactivated account"));
    AccountRecoveryDialog dialog(QString(), &screen);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Recover deactivated account"));
    // The checks above use EXPECT, which does not leave the test early, so this line is reached
    // even when one of them fails.
    QLocale::setDefault(previous);
}

TEST_F(AccountRecoveryTest, AScreenGoneWhileItsDialogIsOpenEndsTheRecovery) {
    QPointer<LoginScreen> screen = makeScreen();
    ASSERT_NE(startRecovery(screen), nullptr);
    // Takes the open dialog, its child, along with it while the recovery is still waiting for an
    // answer. The QPointer turns null by itself.
    delete screen.data();
    // The recovery ends without a dialog, a request or anything touching the screen.
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.findChildren<QDialog*>().isEmpty(); }));
    // Gives the interrupted recovery a chance to resume, so that a request it still sends would be
    // counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(service.count("POST", kRecoverPath), 0);
}

} // namespace
