/*
 * Checks which page the auth gate puts up as the sign-in state changes: sign-in column, progress,
 * home, pending confirmation or blocked sign-out. A test builds the gate in the fixture's window,
 * then changes the service, the keychain or a provider and looks at the route and the current
 * page. Tests about a stored sign-in first sign in through the real form and restart over the same
 * keychain. They set up their faults after the restart but before the new gate, so that the faults
 * meet the check of the stored session and not the sign-in that stored it.
 */
#include "app/screens/AuthGate.h"
#include "app/screens/LoginScreen.h"
#include "app/screens/SignInColumn.h"
#include "app/screens/home/HomeScreen.h"
#include "app/widgets/LocalSignOutBlockedView.h"
#include "app/widgets/PendingConfirmationView.h"
#include "app/widgets/SnackBar.h"
#include "tests/app/screens/ScreenFixture.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

const QString kProfilePath = QStringLiteral("/account/profile");

class AuthGateTest : public ScreenFixture {
protected:
    AuthGate* makeGate() {
        m_gate = new AuthGate(*container, &window);
        // After restartProgram() the window still has its layout, and Qt would refuse a second
        // one.
        if (!window.layout()) {
            new QVBoxLayout(&window);
        }
        window.layout()->addWidget(m_gate);
        window.show();
        return m_gate;
    }
    // Drops the gate and starts the program again over the same keychain and service.
    void restartProgram() {
        // The gate was built on the current container, so it is destroyed before restart();
        // makeGate() then reads *container afresh.
        delete m_gate.data();
        restart();
    }
    QWidget* page() const { return m_gate->currentPage(); }
    // Null when the current page is of another type, so a null check on the result tells which
    // page is up.
    template <typename W> W* pageAs() const { return qobject_cast<W*>(page()); }

    // Needs the sign-in column to be current with its e-mail form still closed, because the first
    // click is on the button that opens it. Returns once the gate has reached home.
    void signInThroughTheScreen() {
        ASSERT_NE(pageAs<SignInColumn>(), nullptr);
        QWidget* screen = page();
        click(screen, "login-with-email");
        type(screen, "login-email", kScreenEmail);
        type(screen, "login-password", kScreenPassword);
        click(screen, "login-submit");
        ASSERT_TRUE(
            testsupport::waitUntil([&] { return m_gate->route() == AuthGate::Route::home; }));
    }

    // Becomes null when the gate is deleted, whether by restartProgram() or by the window that is
    // its parent.
    QPointer<AuthGate> m_gate;
};

TEST_F(AuthGateTest, SignInAndOutRouteBetweenTheSignInScreenAndTheWorkspace) {
    makeGate();
    settle();
    ASSERT_NE(pageAs<SignInColumn>(), nullptr);
    // Guarded, so that the test can see the screen being destroyed without touching freed memory.
    QPointer<LoginScreen> firstScreen = pageAs<SignInColumn>()->loginScreen();

    signInThroughTheScreen();
    EXPECT_NE(pageAs<HomeScreen>(), nullptr);
    EXPECT_TRUE(page()->isVisible());
    // Waits instead of checking at once, so a deletion left to the event loop also passes.
    EXPECT_TRUE(testsupport::waitUntil([&] { return firstScreen.isNull(); }));

    EXPECT_TRUE(testsupport::runCoro(notifier().logout()));
    // Read with no wait: the gate must have changed its page by the time logout() has finished.
    ASSERT_NE(pageAs<SignInColumn>(), nullptr);
    // A fresh screen: nothing of the last sign-in survives.
    EXPECT_FALSE(pageAs<SignInColumn>()->loginScreen()->isEmailFormShown());
    EXPECT_TRUE(pageAs<SignInColumn>()->loginScreen()->errorMessage().isEmpty());
}

TEST_F(AuthGateTest, AStoredSignInShowsOnlyASpinnerUntilItIsConfirmed) {
    makeGate();
    settle();
    signInThroughTheScreen();
    restartProgram();

    // Queued before the gate exists, and 300 ms late, so that the progress page is still up when
    // the next lines look at it.
    service.enqueueReply(
        "GET", kProfilePath,
        lateReply(200, {{"email", kScreenEmail.toStdString()}, {"nickname", "Ada"}}, 300ms));
    makeGate();
    EXPECT_EQ(m_gate->route(), AuthGate::Route::progress);
    EXPECT_EQ(page()->objectName(), QStringLiteral("auth-gate-progress"));
    // Searches the whole window, so a sign-in screen built but hidden behind the spinner would
    // fail too.
    EXPECT_EQ(window.findChild<LoginScreen*>(), nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_gate->route() == AuthGate::Route::home; }));
    EXPECT_NE(pageAs<HomeScreen>(), nullptr);
}

TEST_F(AuthGateTest, AnUnconfirmedSignInShowsThePendingPageWithItsWaysOut) {
    makeGate();
    settle();
    signInThroughTheScreen();
    restartProgram();

    // The service is down: neither the check nor a refresh can confirm the stored sign-in.
    const auto down = fakeservice::Reply::error(500, QStringLiteral("DOWN"));
    // setReply() and not enqueueReply(), since the failure has to last through the repeated
    // retries below.
    service.setReply("GET", kProfilePath, down);
    service.setReply("POST", QStringLiteral("/auth/session/stable/refresh"), down);
    service.setReply("POST", QStringLiteral("/auth/refresh"), down);
    makeGate();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return m_gate->route() == AuthGate::Route::pendingConfirmation; }));
    ASSERT_NE(pageAs<PendingConfirmationView>(), nullptr);
    EXPECT_EQ(text(page(), "pending-confirmation-title"), QStringLiteral("登录状态待确认"));
    EXPECT_EQ(text(page(), "pending-confirmation-explanation"),
              QStringLiteral("网络或服务暂时不可用，正在有限次重试。"));
    // The automatic retries fail until they give up.
    const auto gaveUp = [&] {
        return container->read(authRecoveryNoticeProvider) == AuthRecoveryNotice::retryLimitReached;
    };
    // Drives the retries on the scheduler's clock instead of in real time. Each round moves it by
    // the longest retry delay, so a pending retry falls due whatever its own delay is. The limit
    // of 10 rounds keeps a notifier that never gives up from hanging the test.
    for (int round = 0; round < 10 && !gaveUp(); ++round) {
        scheduler->advance(std::chrono::seconds(AuthStateNotifier::kMaxRetryDelaySeconds));
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const auto next = notifier().nextConfirmationRetryAt();
            // The round is over when the retries have ended or a new one is planned. The time must
            // lie after now, because the retry that has just fallen due is at or before it and
            // would end the wait too early.
            return gaveUp() || (next && *next > scheduler->now());
        }));
    }
    // The loop also ends after 10 rounds without giving up, so the outcome is asserted here.
    ASSERT_TRUE(gaveUp());
    ASSERT_NE(pageAs<PendingConfirmationView>(), nullptr);
    EXPECT_EQ(
        text(page(), "pending-confirmation-explanation"),
        QStringLiteral("自动重试已暂停。请检查网络后重试，或退出并重新登录。凭证尚未确认失效。"));

    // Counted before the click, so that growth can only come from what follows it.
    const qsizetype requests = service.requests().size();
    click(page(), "pending-confirmation-retry");
    EXPECT_TRUE(testsupport::waitUntil([&] { return service.requests().size() > requests; }));

    click(page(), "pending-confirmation-logout");
    // The service still answers 500 here, so signing out must reach the sign-in page without its
    // help.
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_gate->route() == AuthGate::Route::signIn; }));
    EXPECT_FALSE(storesSession());
}

TEST_F(AuthGateTest, AStoredSignInBehindAMissingKeychainSaysSoInTheInterfaceLanguage) {
    makeGate();
    settle();
    signInThroughTheScreen();
    restartProgram();

    // Set after the restart: the earlier sign-in needed a working keychain to store its session.
    keychain->setFailureReason(toolkit::SecureStorageError::Reason::unavailable);
    keychain->setFailing(toolkit::InMemorySecureStorage::Operation::read, QString(), true);
    makeGate();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return m_gate->route() == AuthGate::Route::pendingConfirmation; }));
    ASSERT_NE(pageAs<PendingConfirmationView>(), nullptr);
    const QString explanation = text(page(), "pending-confirmation-explanation");
    EXPECT_TRUE(explanation.contains(QStringLiteral("keyring"))) << explanation.toStdString();
    // The service is up in this test, so the text must not send the user to look at the
    // connection.
    EXPECT_FALSE(explanation.contains(QStringLiteral("网络"))) << "not blamed on the network";

    // Same gate and same page: the explanation has to be translated in place, not just when the
    // page is built.
    scope->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return text(page(), "pending-confirmation-explanation").contains(QStringLiteral("钥匙串"));
    }));
}

TEST_F(AuthGateTest, AFailedSignOutBlocksUntilARetryClearsTheKeychain) {
    makeGate();
    settle();
    signInThroughTheScreen();
    // With removal failing the stored session cannot be cleared, so logout() returns false and the
    // gate must not go back to the sign-in page.
    keychain->setFailing(toolkit::InMemorySecureStorage::Operation::remove, QString(), true);
    EXPECT_FALSE(testsupport::runCoro(notifier().logout()));
    ASSERT_EQ(m_gate->route(), AuthGate::Route::signOutBlocked);
    auto* blocked = pageAs<LocalSignOutBlockedView>();
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(text(blocked, "local-sign-out-blocked-title"),
              QStringLiteral("Sign-out is incomplete"));

    click(blocked, "local-sign-out-blocked-retry");
    // The route says nothing until the retry has ended; before that it would be signOutBlocked in
    // any case.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !blocked->isBusy(); }));
    EXPECT_EQ(m_gate->route(), AuthGate::Route::signOutBlocked);
    EXPECT_TRUE(child<QAbstractButton>(blocked, "local-sign-out-blocked-retry")->isEnabled());

    // Lifts the fault, so the same button on the same page now completes the sign-out.
    keychain->setFailing(toolkit::InMemorySecureStorage::Operation::remove, QString(), false);
    click(blocked, "local-sign-out-blocked-retry");
    ASSERT_TRUE(testsupport::waitUntil([&] { return m_gate->route() == AuthGate::Route::signIn; }));
    EXPECT_FALSE(storesSession());
}

TEST_F(AuthGateTest, TheSignInRequiredBannerTopsTheSignInScreenInChineseOnly) {
    makeGate();
    settle();
    ASSERT_NE(pageAs<SignInColumn>(), nullptr);
    EXPECT_FALSE(shown(page(), "sign-in-required-banner"));
    container->set(authRecoveryNoticeProvider, AuthRecoveryNotice::signInRequired);
    // No wait here: the banner has to follow the provider within set().
    EXPECT_TRUE(shown(page(), "sign-in-required-banner"));
    EXPECT_EQ(text(page(), "sign-in-required-banner"),
              QStringLiteral("登录会话已失效，请重新登录。"));
    // Another notice, not a cleared one, so the banner must be tied to signInRequired and not to
    // the presence of a notice.
    container->set(authRecoveryNoticeProvider, AuthRecoveryNotice::temporaryFailure);
    EXPECT_FALSE(shown(page(), "sign-in-required-banner"));
}

TEST_F(AuthGateTest, ExpiryWarningsAreAnnouncedOnChangeOnly) {
    // Set before the gate is built, so the gate meets this warning as its starting value and must
    // stay silent.
    container->set(authSessionExpiryWarningProvider, SessionExpiryWarning::withinOneDay);
    makeGate();
    settle();
    EXPECT_EQ(SnackBar::current(&window), nullptr);

    // Going back to none makes the next withinOneDay a change; that same value was silent at the
    // start and is announced now.
    container->set(authSessionExpiryWarningProvider, SessionExpiryWarning::none);
    EXPECT_EQ(SnackBar::current(&window), nullptr);
    container->set(authSessionExpiryWarningProvider, SessionExpiryWarning::withinOneDay);
    ASSERT_NE(SnackBar::current(&window), nullptr);
    EXPECT_EQ(SnackBar::current(&window)->text(),
              QStringLiteral("Your login session expires within 24 hours"));
    container->set(authSessionExpiryWarningProvider, SessionExpiryWarning::withinFifteenMinutes);
    SnackBar* second = SnackBar::current(&window);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), QStringLiteral("Your login session expires within 15 minutes"));
    container->set(authSessionExpiryWarningProvider, SessionExpiryWarning::none);
    // The same snack bar as before: a change to none neither announces anything nor takes down the
    // bar on show.
    EXPECT_EQ(SnackBar::current(&window), second);
}

} // namespace
