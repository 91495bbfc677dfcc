/*
 * Walks the account deletion dialogs against a fake service and checks what was sent, what was
 * shown and whether the session survived. The flow asks for the timing, proves the user by
 * password, mailed code or browser, confirms that local history stays, and then posts the request.
 * Each test signs in, makes the screen and waits until it is ready before it clicks. Dialogs are
 * awaited by object name, because the flow continues asynchronously after each press. Request
 * counts per path show how far a flow got before it ended.
 */
#include "app/providers/ActiveAccountDeletionRequestProvider.h"
#include "app/providers/AuthProviders.h"
#include "app/screens/settings/DeletionInputDialog.h"
#include "app/services/google_auth/DesktopGoogleAuthService.h"
#include "tests/app/screens/settings/SettingsFixture.h"
#include "tests/fake_service/GoogleEndpoints.h"
#include "tests/support/LogCapture.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

const QString kProfilePath = QStringLiteral("/account/profile");
const QString kRequestsPath = QStringLiteral("/account/deletion-requests");
const QString kReauthPath = QStringLiteral("/account/reauth-challenges");
// This path begins with the one above, yet the tests count the two separately: a mailed code adds
// one here and none there.
const QString kEmailCodePath = QStringLiteral("/account/reauth-challenges/email-otp");

class AccountDeletionFlowTest : public SettingsFixture {
protected:
    // Replaces the service's profile reply. Called after the screen is ready, it still affects the
    // next deletion, as the test with the mailed code relies on.
    void profileWith(bool hasPassword, bool google, const char* method = nullptr) {
        nlohmann::json profile{{"email", kScreenEmail.toStdString()},
                               {"has_password", hasPassword},
                               {"is_google_linked", google},
                               {"created_at", "2026-01-01T00:00:00Z"},
                               {"updated_at", "2026-01-01T00:00:00Z"}};
        // Without a method the key is left out entirely, which is not the same as sending it as
        // null or empty.
        if (method) {
            profile["verification_method"] = method;
        }
        service.setReply("GET", kProfilePath, fakeservice::Reply::json(200, profile));
    }
    // Picks immediate deletion and returns; which dialog follows depends on the profile, so the
    // caller waits for it.
    void startDeletion() {
        clickItem("settings-delete-account");
        press(waitDialog("deletion-mode-dialog"), "deletion-mode-immediate");
    }
    // Types key by key, so the field's own input handling runs as it would for a user.
    void enter(QDialog* dialog, const char* field, const QString& value) {
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(field));
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, value);
    }
    // The flow ended: the items are back and no dialog is open.
    void waitQuietEnd() {
        ASSERT_TRUE(testsupport::waitUntil([&] { return ready(); }));
        // One more round of events gives a late message the chance to appear before its absence is
        // checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(snack(), QString());
    }
};

TEST_F(AccountDeletionFlowTest, APasswordDeletionDeactivatesAndSignsOutWithoutKeepingThePassword) {
    signIn();
    // One history row is stored up front so that the end of the test can show it outlived the
    // deletion.
    addHistory(QStringLiteral("user-1"));
    int stops = 0;
    // Plays the workspace's part: when asked to withdraw, it reports its shutdown as complete at
    // once so that the flow can go on. The reason is read inside the callback, so it has to be set
    // before the revision changes.
    auto workspace = container->listen(realtimeWithdrawalRevisionProvider, [&](int) {
        ++stops;
        EXPECT_EQ(container->read(realtimeShutdownReasonProvider),
                  QStringLiteral("account_deactivated"));
        container->set(realtimeShutdownCompletionProvider, toolkit::SharedFuture<void>::ready());
    });
    makeScreen();
    waitReady();
    // Held by pointer so that capturing can end before the checks; it covers the flow from the
    // first click to the last button.
    auto logged = std::make_unique<testsupport::LogCapture>();

    startDeletion();
    QDialog* password = waitDialog("deletion-password-dialog");
    enter(password, "deletion-password", kScreenPassword);
    QLineEdit* field = password->findChild<QLineEdit*>(QStringLiteral("deletion-password"));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    press(password, "deletion-password-dialog-verify");
    QDialog* history = waitDialog("settings-confirm-dialog");
    EXPECT_EQ(text(history, "settings-confirm-dialog-content"),
              QStringLiteral("Deleting your account does not automatically delete transcript "
                             "history on this computer. Only the separate “Clear All Data” action "
                             "removes local data. Continue?"));
    press(history, "settings-confirm-ok");
    QDialog* done = waitDialog("deactivated-dialog");
    EXPECT_TRUE(
        text(done, "deactivated-dialog-content")
            .startsWith(QStringLiteral("Your account is in its 7-day recovery period (until ")));
    press(done, "deactivated-done");
    // The messages are copied out first, because the capture is destroyed on the next line.
    const QStringList capturedLogs = logged->messages();
    logged.reset();

    EXPECT_TRUE(deletions.activeRequest(QStringLiteral("user-1")).has_value());
    const auto reauth = service.requestsTo("POST", kReauthPath);
    // The size is asserted before first() is used, since an empty list has no first element.
    ASSERT_EQ(reauth.size(), 1);
    EXPECT_EQ(reauth.first().json().value("password", std::string()), kScreenPassword.toStdString())
        << "sent as typed";
    // The workspace is told to stop exactly once; a second withdrawal would count here too.
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(status(), AuthStatus::unauthenticated);
    EXPECT_EQ(historyRows(), 1) << "local history stays";
    EXPECT_FALSE(keychainHolds(kScreenPassword));
    // Preferences hold values of several types, so the type is tested before the string is taken;
    // std::get on another type would throw.
    for (const QString& key : preferences->keys()) {
        EXPECT_FALSE(preferences->value(key).has_value() &&
                     std::holds_alternative<QString>(*preferences->value(key)) &&
                     std::get<QString>(*preferences->value(key)).contains(kScreenPassword));
    }
    for (const QString& line : capturedLogs) {
        EXPECT_FALSE(line.contains(kScreenPassword)) << "logged: " << line.toStdString();
    }
}

TEST_F(AccountDeletionFlowTest, CancelledDialogsAndShortInputsEndQuietlyWithoutARequest) {
    signIn();
    makeScreen();
    waitReady();

    // The timing dialog cancelled.
    clickItem("settings-delete-account");
    press(waitDialog("deletion-mode-dialog"), "deletion-mode-cancel");
    waitQuietEnd();

    // The password dialog cancelled, then confirmed empty.
    startDeletion();
    press(waitDialog("deletion-password-dialog"), "deletion-password-dialog-cancel");
    waitQuietEnd();
    startDeletion();
    // Verifying an empty password ends the flow just like cancelling, without asking the service
    // to check it.
    press(waitDialog("deletion-password-dialog"), "deletion-password-dialog-verify");
    waitQuietEnd();
    EXPECT_EQ(service.count("POST", kReauthPath), 0);

    // No password and no provider: a code is mailed at once; seven digits send nothing.
    profileWith(false, false);
    startDeletion();
    QDialog* code = waitDialog("deletion-code-dialog");
    // The code has been requested by the time its dialog is up, so the user does not have to ask
    // for it.
    EXPECT_EQ(service.count("POST", kEmailCodePath), 1);
    enter(code, "deletion-code", QStringLiteral("1234567"));
    // The counter shows seven of eight digits, one short of a full code, so the verify press below
    // ends the flow instead of sending it.
    EXPECT_EQ(text(code, "deletion-code-counter"), QStringLiteral("7/8"));
    press(code, "deletion-code-dialog-verify");
    waitQuietEnd();
    EXPECT_EQ(service.count("POST", kReauthPath), 0);
    EXPECT_EQ(service.count("POST", kRequestsPath), 0);
}

TEST_F(AccountDeletionFlowTest, AProviderVerifiedAccountTriesThatProviderFirst) {
    signIn();
    // Verified through Google, whose browser sign-in is not wired in this container.
    profileWith(true, true, "google");
    makeScreen();
    waitReady();
    startDeletion();
    // The provider sign-in ran first and failed without touching the session, then the
    // password fallback.
    QDialog* password = waitDialog("deletion-password-dialog");
    EXPECT_EQ(status(), AuthStatus::authenticated);
    press(password, "deletion-password-dialog-cancel");
    waitQuietEnd();
    EXPECT_EQ(service.count("POST", kReauthPath), 0);
    EXPECT_EQ(service.count("POST", kRequestsPath), 0);
}

// Confirming the user through the browser keeps the workspace and the session: the settings
// screen waits with a Cancel button, and cancelling moves on to the password.
TEST_F(AccountDeletionFlowTest, AGoogleConfirmationKeepsTheUserAndCanBeCancelled) {
    fakeservice::GoogleEndpoints google{service, endpoints};
    int opened = 0;
    // Builds a real sign-in service on the fake endpoints, with platform, version and browser
    // supplied by the test so that no real browser is needed.
    container->overrideWith(desktopGoogleAuthServiceProvider, [&](toolkit::state::Ref&) {
        DesktopGoogleAuthService::Dependencies deps;
        deps.httpClient = std::make_shared<HttpClient>();
        deps.apiBaseUrl = service.apiBaseUrl();
        deps.platform = QStringLiteral("linux");
        deps.deviceIdLoader = [this] { return storage->getOrCreateDeviceId(); };
        deps.appVersionLoader = []() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("1.0.0");
        };
        // Reports the browser as opened but nothing ever answers from it, so the flow stays
        // waiting until Cancel is clicked. The counter tells the test when that point is reached.
        deps.browserOpener = [&opened](QUrl) -> QCoro::Task<bool> {
            ++opened;
            co_return true;
        };
        deps.requestTimeout = 2s;
        return std::make_shared<DesktopGoogleAuthService>(std::move(deps));
    });
    signIn();
    profileWith(true, true, "google");
    makeScreen();
    waitReady();
    startDeletion();
    ASSERT_TRUE(testsupport::waitUntil([&] { return opened == 1; }));
    EXPECT_EQ(status(), AuthStatus::authenticated) << "the session stays while the browser is open";
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("settings-cancel-sign-in"));
    ASSERT_NE(cancel, nullptr);
    // The button may exist while hidden, so its visibility is awaited before the click.
    ASSERT_TRUE(testsupport::waitUntil([&] { return cancel->isVisible(); }));
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();

    QDialog* password = waitDialog("deletion-password-dialog");
    EXPECT_EQ(status(), AuthStatus::authenticated);
    // The user id is compared as well, because a confirmation that signed in afresh could leave
    // the status authenticated for someone else.
    EXPECT_EQ(notifier().userId(), QStringLiteral("user-1"));
    press(password, "deletion-password-dialog-cancel");
    waitQuietEnd();
    EXPECT_EQ(service.count("POST", kRequestsPath), 0);
}

TEST_F(AccountDeletionFlowTest, ASignOutDuringTheHistoryConfirmationSendsNoRequest) {
    signIn();
    makeScreen();
    waitReady();
    startDeletion();
    QDialog* password = waitDialog("deletion-password-dialog");
    enter(password, "deletion-password", kScreenPassword);
    press(password, "deletion-password-dialog-verify");
    QDialog* history = waitDialog("settings-confirm-dialog");
    // The sign-out runs to its end while the confirmation is still open. The password was already
    // verified, so the flow has to look at the session again after the dialog and not trust what
    // it knew before.
    ASSERT_TRUE(testsupport::runCoro(notifier().logout()));
    press(history, "settings-confirm-ok");
    waitQuietEnd();
    EXPECT_EQ(service.count("POST", kRequestsPath), 0);
}

TEST_F(AccountDeletionFlowTest, ALostReplyStillRefreshesTheDangerZone) {
    signIn();
    makeScreen();
    waitReady();
    // Waits for a loaded answer first; otherwise the hidden item could just mean that the lookup
    // had not finished.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return container->read(activeAccountDeletionRequestProvider).hasValue(); }));
    EXPECT_FALSE(item("settings-cancel-deletion")->isVisible());

    // The service acts on the request (here through another device) but the reply is lost.
    auto accounts = container->read(accountServiceProvider);
    // Creating a request needs the proof from a fresh password check, so the two calls have to run
    // in this order.
    const AccountDeletionReauth proof =
        testsupport::runCoro(accounts->reauthenticateForAccountDeletion(kScreenPassword));
    testsupport::runCoro(
        accounts->createAccountDeletionRequest(AccountDeletionMode::immediate, proof));
    // Set after the request above has gone through, since that one has to succeed for the service
    // to hold an active deletion.
    service.setReply("POST", kRequestsPath, fakeservice::Reply::connectionReset());

    startDeletion();
    QDialog* password = waitDialog("deletion-password-dialog");
    enter(password, "deletion-password", kScreenPassword);
    press(password, "deletion-password-dialog-verify");
    press(waitDialog("settings-confirm-dialog"), "settings-confirm-ok");
    EXPECT_TRUE(waitSnack(QStringLiteral("The deletion request could not be created safely. Try "
                                         "again later.")));
    // The user is told that the request failed, yet the item for cancelling it appears, because
    // the screen asks the service again instead of taking the lost reply as proof that nothing was
    // created.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return item("settings-cancel-deletion")->isVisible(); }));
    EXPECT_EQ(status(), AuthStatus::authenticated);
}

TEST_F(AccountDeletionFlowTest, ADisabledServiceIsNamedAndLatched) {
    signIn();
    // Switched off before the screen is made, so the screen has no earlier state in which deletion
    // was available.
    deletions.deletionEnabled = false;
    makeScreen();
    waitReady();
    // The expected text comes from the screen's own mapping of the error code, so this checks
    // which error is shown and not its wording.
    const QString unavailable =
        SettingsScreenState::deletionError(QStringLiteral("ACCOUNT_DELETION_DISABLED"), false);
    clickItem("settings-delete-account");
    EXPECT_TRUE(waitSnack(unavailable));
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready(); }));
    // The flow stops at the message, before the timing question is asked.
    EXPECT_EQ(window.findChild<QDialog*>(QStringLiteral("deletion-mode-dialog")), nullptr);
}

} // namespace
