/*
 * Exercises the settings screen through its visible items and checks the result in three places:
 * the screen, the preference store or database, and the fake service. Replies set for a path
 * replace the service's own answer, which lets a test force failures, delays or states the service
 * does not have. The usual order is sign in, prepare the data or replies, build the screen, then
 * wait until it is ready. A prepared reply has to be in place before the screen or an invalidation
 * triggers the request it is for.
 */
#include "app/providers/ActiveAccountDeletionRequestProvider.h"
#include "app/screens/settings/SettingsMessageDialog.h"
#include "tests/app/screens/settings/SettingsFixture.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/package_info/PackageInfo.h"

#include "app/screens/settings/SettingsSwitch.h"

namespace {

const QString kCurrentDeletionPath = QStringLiteral("/account/deletion-requests/current");

class SettingsScreenTest : public SettingsFixture {
protected:
    // The item is dereferenced directly, so makeScreen() must have run before this or
    // cancelItemShown() is called.
    SettingsSwitch* floatingSwitch() { return item("settings-auto-floating")->toggle(); }
    bool cancelItemShown() { return item("settings-cancel-deletion")->isVisible(); }
    // Creates a deletion request on the service as another device of the user would.
    void scheduleDeletionElsewhere() {
        // Goes through the account service and not through the screen, so the screen learns of the
        // request when it asks the service. The user must be signed in, because creating a request
        // takes the proof from a password check.
        auto accounts = container->read(accountServiceProvider);
        const AccountDeletionReauth proof =
            testsupport::runCoro(accounts->reauthenticateForAccountDeletion(kScreenPassword));
        testsupport::runCoro(
            accounts->createAccountDeletionRequest(AccountDeletionMode::immediate, proof));
    }
};

TEST_F(SettingsScreenTest, ShowsTheSectionsWithTheSwitchOffWhenNothingIsStored) {
    signIn();
    makeScreen();
    waitReady();
    EXPECT_TRUE(shown(screen, "settings-content"));
    EXPECT_FALSE(floatingSwitch()->isChecked());
    EXPECT_EQ(text(screen, "settings-version"), QStringLiteral("1.0.0"))
        << "no version information: the default stays";
}

TEST_F(SettingsScreenTest, TheVersionShowsTheBuildWhenThereIsOne) {
    // A build of "45" is appended after a plus sign, giving "2.3.0+45". A build that is empty or
    // just spaces adds nothing, not even the plus sign.
    const std::pair<const char*, const char*> cases[] = {
        {"45", "2.3.0+45"}, {"  ", "2.3.0"}, {"", "2.3.0"}};
    for (const auto& [build, expected] : cases) {
        SCOPED_TRACE(build);
        // The container holds the address of this local object. The page is deleted and the
        // container restarted before the iteration ends, so nothing reads the registry after it is
        // gone.
        toolkit::PluginRegistry plugins;
        plugins.setPackageInfo(std::make_unique<toolkit::PackageInfo>(
            QStringLiteral("orvanta"), QStringLiteral("com.orvanta.app"), QStringLiteral("2.3.0"),
            QString::fromLatin1(build)));
        container->overrideWith(pluginRegistryProvider, &plugins);
        // Built without makeScreen(), so screen stays null and the fixture's destructor does not
        // delete this page again. The text is checked with no wait, which requires the version to
        // be there once the constructor returns.
        auto* page = new SettingsScreen(*container, &window);
        EXPECT_EQ(text(page, "settings-version"), QString::fromLatin1(expected));
        delete page;
        container->invalidate(pluginRegistryProvider);
        restartWithSettings();
    }
}

TEST_F(SettingsScreenTest, TheFloatingSwitchKeepsItsPlaceWhenTheStoreRefuses) {
    signIn();
    makeScreen();
    waitReady();
    // Writes of this one key now fail. The switch must then show what is stored, and not the
    // position the click asked for.
    preferences->setSetRefused(SecureStorageService::kAutoEnterFloatingMode, true);
    floatingSwitch()->click();
    EXPECT_TRUE(waitSnack(QStringLiteral("Setting failed, please try again")));
    // The message and the end of the busy state are waited for separately, so neither has to come
    // first. The next click needs an idle screen.
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready(); }));
    EXPECT_FALSE(floatingSwitch()->isChecked());
    EXPECT_FALSE(preferences->contains(SecureStorageService::kAutoEnterFloatingMode));

    preferences->setSetRefused(SecureStorageService::kAutoEnterFloatingMode, false);
    floatingSwitch()->click();
    EXPECT_TRUE(waitSnack(QStringLiteral("Auto enter floating mode enabled")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready(); }));
    EXPECT_TRUE(floatingSwitch()->isChecked());
    EXPECT_EQ(preferences->getBool(SecureStorageService::kAutoEnterFloatingMode), true);

    floatingSwitch()->click();
    EXPECT_TRUE(waitSnack(QStringLiteral("Auto enter floating mode disabled")));
}

TEST_F(SettingsScreenTest, TheDangerZoneShowsTheCancelItemOnlyForAnActiveRequest) {
    signIn();
    // A first answer that failed: two items.
    service.setReply("GET", kCurrentDeletionPath,
                     fakeservice::Reply::error(500, QStringLiteral("DOWN")));
    makeScreen();
    waitReady();
    // The count shows that the request has reached the service, not that the screen has handled
    // the answer. The events processed next give it that chance before the item is checked as
    // hidden.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return service.count("GET", kCurrentDeletionPath) == 1; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(cancelItemShown());
    EXPECT_TRUE(item("settings-delete-account")->isVisible());
    EXPECT_TRUE(item("settings-clear-all-data")->isVisible());

    // An active request without a time, then a reload that keeps the last answer meanwhile.
    service.setReply(
        "GET", kCurrentDeletionPath,
        fakeservice::Reply::json(
            200, {{"request_id", "r-1"}, {"status", "scheduled"}, {"mode", "immediate"}}));
    // Invalidating the cell makes it ask again, and this time it gets the new reply. With no
    // scheduled_disable_at in it, the subtitle shows "-" in place of a time.
    container->invalidate(activeAccountDeletionRequestProvider);
    ASSERT_TRUE(testsupport::waitUntil([&] { return cancelItemShown(); }));
    EXPECT_EQ(text(screen, "settings-cancel-deletion-subtitle"),
              QStringLiteral("Scheduled deactivation: -"));
    // The delay of 300 ms keeps the reload pending during the check right after the invalidation.
    // With an immediate reply, that check could not tell a kept answer from a new one.
    service.setReply("GET", kCurrentDeletionPath,
                     lateReply(200,
                               {{"request_id", "r-1"},
                                {"status", "scheduled"},
                                {"mode", "immediate"},
                                {"scheduled_disable_at", "2026-03-01T14:05:09.120Z"}},
                               300ms));
    container->invalidate(activeAccountDeletionRequestProvider);
    EXPECT_TRUE(cancelItemShown()) << "the last answer stands while the cell reloads";
    // Made with the screen's own formatter, so the test passes in any time zone. The exact format
    // has a test of its own below.
    const QString expected = QStringLiteral("Scheduled deactivation: ") +
                             SettingsScreenState::formatLocalTime(
                                 *Iso8601::parse(QStringLiteral("2026-03-01T14:05:09.120Z")));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return text(screen, "settings-cancel-deletion-subtitle") == expected; }));
}

TEST_F(SettingsScreenTest, CancellingAScheduledDeletionAndItsFailures) {
    signIn();
    scheduleDeletionElsewhere();
    makeScreen();
    waitReady();
    ASSERT_TRUE(testsupport::waitUntil([&] { return cancelItemShown(); }));

    // A cancellation that fails on the way says so, and the item stays.
    service.setReply("DELETE", kCurrentDeletionPath, fakeservice::Reply::connectionReset());
    clickItem("settings-cancel-deletion");
    press(waitDialog("settings-confirm-dialog"), "settings-confirm-ok");
    EXPECT_TRUE(waitSnack(QStringLiteral("Account deletion could not be cancelled. Try again "
                                         "later.")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return ready(); }));
    EXPECT_TRUE(cancelItemShown());
    EXPECT_TRUE(deletions.activeRequest(QStringLiteral("user-1")).has_value());

    // Removes the prepared reply, so the deletion endpoint handles the DELETE and really drops the
    // request.
    service.setReply("DELETE", kCurrentDeletionPath, std::nullopt);
    clickItem("settings-cancel-deletion");
    press(waitDialog("settings-confirm-dialog"), "settings-confirm-ok");
    EXPECT_TRUE(waitSnack(QStringLiteral("Account deletion request cancelled")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !cancelItemShown(); }));
    EXPECT_FALSE(deletions.activeRequest(QStringLiteral("user-1")).has_value());

    // Nothing to cancel any more: the service's refusal is named.
    service.setReply(
        "GET", kCurrentDeletionPath,
        fakeservice::Reply::json(
            200, {{"request_id", "r-1"}, {"status", "scheduled"}, {"mode", "immediate"}}));
    container->invalidate(activeAccountDeletionRequestProvider);
    ASSERT_TRUE(testsupport::waitUntil([&] { return cancelItemShown(); }));
    clickItem("settings-cancel-deletion");
    press(waitDialog("settings-confirm-dialog"), "settings-confirm-ok");
    EXPECT_TRUE(waitSnack(QStringLiteral("There is no cancellable account deletion request.")));
}

TEST_F(SettingsScreenTest, ConfirmationsDefaultToCancelSoEnterDoesNotConfirm) {
    signIn();
    // Gives the clearing action something to delete, so that a count of 1 at the end shows it did
    // not run.
    addHistory(QStringLiteral("user-1"));
    makeScreen();
    waitReady();
    clickItem("settings-clear-all-data");
    auto* dialog = waitDialog<SettingsMessageDialog>("settings-confirm-dialog");
    ASSERT_NE(dialog, nullptr);
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("settings-confirm-cancel"));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("settings-confirm-ok"));
    EXPECT_TRUE(cancel->isDefault());
    EXPECT_FALSE(ok->isDefault());
    // In a dialog, Return presses the default button, here Cancel.
    QTest::keyClick(dialog, Qt::Key_Return);
    // Waits until the dialog object is gone and not merely hidden. The events processed after it
    // would let a wrongly started action begin before the checks.
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return !window.findChild<SettingsMessageDialog*>(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(historyRows(), 1);
    EXPECT_EQ(status(), AuthStatus::authenticated);
    EXPECT_EQ(withdrawalRevision(), 0) << "nothing was stopped";
    EXPECT_EQ(snack(), QString());
}

// Checks the mapping from error code to text, where the flag selects Chinese. Two codes share the
// text for unavailable deletion. The last row stands for codes without a text of their own: the
// code itself is appended to a general message, so it is still visible to the user.
TEST_F(SettingsScreenTest, DeletionErrorTexts) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"ACCOUNT_DELETION_DISABLED",
         "Account deletion is unavailable. Your account was not deleted and no deletion request "
         "was created. Contact support.",
         "账户删除功能当前未开放，账户未注销，也未创建删除请求。请联系支持。"},
        {"FEATURE_DISABLED",
         "Account deletion is unavailable. Your account was not deleted and no deletion request "
         "was created. Contact support.",
         "账户删除功能当前未开放，账户未注销，也未创建删除请求。请联系支持。"},
        {"INVALID_CREDENTIALS", "Incorrect credential or code", "身份凭据或验证码不正确"},
        {"REAUTH_REQUIRED",
         "Reauthentication is unavailable for this sign-in method. Check your verified email.",
         "无法使用当前登录方式重新验证，请检查已验证邮箱"},
        {"DELETION_CANCELLATION_UNAVAILABLE", "There is no cancellable account deletion request.",
         "当前没有可取消的账号删除计划"},
        {"DELETION_NOTICE_NOT_REGISTERED",
         "Deletion request failed: DELETION_NOTICE_NOT_REGISTERED",
         "删除请求失败：DELETION_NOTICE_NOT_REGISTERED"},
    };
    for (const auto& [code, en, zh] : cases) {
        EXPECT_EQ(SettingsScreenState::deletionError(QString::fromLatin1(code), false),
                  QString::fromUtf8(en));
        EXPECT_EQ(SettingsScreenState::deletionError(QString::fromLatin1(code), true),
                  QString::fromUtf8(zh));
    }
}

TEST_F(SettingsScreenTest, LocalTimesShowMicrosecondsOnlyWhenThereAreAny) {
    // Fixes local time to UTC so the expected strings can be literals. tzset() must follow,
    // because it makes the C library read the changed variable.
    qputenv("TZ", "UTC");
    tzset();
    EXPECT_EQ(SettingsScreenState::formatLocalTime(
                  *Iso8601::parse(QStringLiteral("2026-03-01T14:05:09.120Z"))),
              QStringLiteral("2026-03-01 14:05:09.120"));
    // The fraction .120045 has 45 microseconds beyond its 120 milliseconds, so six digits are
    // shown. In .120 that rest is zero, and three digits are enough.
    EXPECT_EQ(SettingsScreenState::formatLocalTime(
                  *Iso8601::parse(QStringLiteral("2026-03-01T14:05:09.120045Z"))),
              QStringLiteral("2026-03-01 14:05:09.120045"));
}

} // namespace
