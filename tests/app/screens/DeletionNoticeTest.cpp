/*
 * Tests the notice about a deleted or recovered account, with the provider behind it replaced by a
 * scripted check. A test sets the answer and state fields, and the next check returns or throws
 * accordingly. Counters record how many checks and clean-up retries have started, and a promise
 * holds a retry open until the test ends it. Most cases use the notice area alone; the last one
 * goes through the sign-in screen and its recovery dialog.
 */
#include "app/providers/DeletionNoticeProviders.h"
#include "app/screens/AccountRecoveryDialog.h"
#include "app/screens/DeletionNoticeArea.h"
#include "app/screens/LoginScreen.h"
#include "app/services/LocalDataCleanupException.h"
#include "app/widgets/LocalDataCleanupFailedNotice.h"
#include "tests/app/screens/ScreenFixture.h"
#include "toolkit/async/SharedFuture.h"

#include <QVBoxLayout>

#include <stdexcept>

namespace {

using NoticeState = std::optional<AccountDeletionNoticeState>;

// The notice check answers what the test scripts: a state, a plain failure, or a clean-up
// that did not finish (whose retry the test ends).
class DeletionNoticeTest : public ScreenFixture {
protected:
    // failure throws a plain runtime_error, while cleanupFailure throws the exception that carries
    // a retry callback. The area must tell the two apart.
    enum class Answer { state, failure, cleanupFailure };

    DeletionNoticeTest() {
        container->overrideWith(deletionNoticeLifecycleProvider,
                                [this](toolkit::state::Ref&) -> QCoro::Task<NoticeState> {
                                    // Both fields are passed by value as the check starts, so
                                    // changing them later affects the next check and not one under
                                    // way.
                                    return check(answer, state);
                                });
    }

    QCoro::Task<NoticeState> check(Answer kind, NoticeState value) {
        // Counted before anything can throw, so failed checks count as well. The number tells that
        // a check began, not that its answer has reached a widget.
        ++checks;
        if (kind == Answer::failure) {
            throw std::runtime_error("service unavailable");
        }
        if (kind == Answer::cleanupFailure) {
            throw LocalDataCleanupException([this]() -> QCoro::Task<LocalDataCleanupResult> {
                ++retries;
                // A new promise per retry: the one from the last retry already holds a value and
                // would end this one at once.
                cleanup = toolkit::Promise<LocalDataCleanupResult>();
                co_return co_await cleanup.future().toTask();
            });
        }
        co_return value;
    }

    // Call once per test, as it gives the window a new layout unconditionally. The first answer
    // must be set beforehand if it is not to be the default, an empty state.
    DeletionNoticeArea* makeArea() {
        settle();
        auto* area = new DeletionNoticeArea(*container, &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(area);
        window.show();
        return area;
    }
    // Sets the answer first and takes the count before invalidating, because the new check may
    // start inside invalidate(). Waiting for the count shows that the check has begun; the events
    // processed afterwards let its result reach the area.
    void recheck(Answer kind, NoticeState value = std::nullopt) {
        answer = kind;
        state = value;
        const int before = checks;
        container->invalidate(deletionNoticeLifecycleProvider);
        ASSERT_TRUE(testsupport::waitUntil([&] { return checks > before; }));
        QCoreApplication::processEvents();
    }
    // A missing or hidden label gives an empty string, so text left in a hidden card does not pass
    // for a notice.
    static QString cardText(const QWidget* area) {
        const QLabel* label = area->findChild<QLabel*>(QStringLiteral("deletion-notice-text"));
        return label && label->isVisible() ? label->text() : QString();
    }

    Answer answer = Answer::state;
    NoticeState state;
    int checks = 0;
    int retries = 0;
    toolkit::Promise<LocalDataCleanupResult> cleanup;
};

TEST_F(DeletionNoticeTest, TheCardShowsTheLastKnownState) {
    state = AccountDeletionNoticeState::recovered;
    DeletionNoticeArea* area = makeArea();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !cardText(area).isEmpty(); }));
    EXPECT_EQ(cardText(area), QStringLiteral("Your account was restored. Sign in again."));

    // A failed check that is no clean-up failure adds nothing and keeps what was known.
    recheck(Answer::failure);
    // recheck() has reset state to nullopt, so this text can only be what the area kept from the
    // first check.
    EXPECT_EQ(cardText(area), QStringLiteral("Your account was restored. Sign in again."));
    EXPECT_EQ(area->findChild<LocalDataCleanupFailedNotice*>(), nullptr);

    recheck(Answer::state, AccountDeletionNoticeState::finalized);
    EXPECT_EQ(cardText(area), QStringLiteral("Final account deletion was confirmed. Orvanta data "
                                             "on this Mac has been cleared."));
    recheck(Answer::state, AccountDeletionNoticeState::pending);
    EXPECT_EQ(cardText(area),
              QStringLiteral("Your account is in its 7-day recovery period. Restore "
                             "it below; local history has not been deleted."));
}

TEST_F(DeletionNoticeTest, WithoutANoticeTheAreaIsEmpty) {
    DeletionNoticeArea* area = makeArea();
    // Without this wait the area could be hidden merely because no check had run yet.
    ASSERT_TRUE(testsupport::waitUntil([&] { return checks == 1; }));
    EXPECT_FALSE(area->isVisible());
}

TEST_F(DeletionNoticeTest, AnUnfinishedCleanupIsRetriedUntilItIsResolved) {
    answer = Answer::cleanupFailure;
    DeletionNoticeArea* area = makeArea();
    LocalDataCleanupFailedNotice* notice = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // Assigned inside the polled condition, so the test has the pointer as soon as the notice
        // is visible.
        notice = area->findChild<LocalDataCleanupFailedNotice*>();
        return notice && notice->isVisible();
    }));
    EXPECT_EQ(text(notice, "local-data-cleanup-failed-message"),
              QStringLiteral("Local data cleanup is incomplete. Data on this Mac has not been "
                             "confirmed removed."));
    auto* button = child<QAbstractButton>(notice, "local-data-cleanup-retry");

    // A retry that fails again leaves the notice, and the check is not run again.
    click(notice, "local-data-cleanup-retry");
    // Checked straight after the click: the callback runs up to its co_await and then hangs on the
    // promise, which keeps the notice busy for the next two lines.
    EXPECT_EQ(retries, 1);
    EXPECT_TRUE(notice->isBusy());
    EXPECT_FALSE(button->isEnabled());
    // Ends the waiting retry; the promise belongs to the retry just started, so this must come
    // after the click.
    cleanup.setValue(LocalDataCleanupResult::failed);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !notice->isBusy(); }));
    EXPECT_TRUE(button->isEnabled());
    // Still the check made when the area was built.
    EXPECT_EQ(checks, 1);

    // A retry that finds the clean-up no longer this user's counts as resolved: checked again.
    answer = Answer::state;
    click(notice, "local-data-cleanup-retry");
    cleanup.setValue(LocalDataCleanupResult::stale);
    // The failed retry added no check, so going from 1 to 2 is due to the stale result.
    ASSERT_TRUE(testsupport::waitUntil([&] { return checks == 2; }));
    // A separate wait, since the count rises when the check starts, before its answer can remove
    // the notice.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return area->findChild<LocalDataCleanupFailedNotice*>() == nullptr; }));
}

TEST_F(DeletionNoticeTest, ARecoveryChecksTheNoticeAgain) {
    keychain->setValue(SecureStorageService::kDeletionCapability, QString(48, QLatin1Char('c')));
    // Scripted before the dialog is used, so that the recovery it requests succeeds.
    service.setReply("POST", QStringLiteral("/account/deletion-recoveries"),
                     fakeservice::Reply::json(200, {{"recovered", true}}));
    state = AccountDeletionNoticeState::pending;
    settle();
    auto* screen = new LoginScreen(*container, &window);
    (new QVBoxLayout(&window))->addWidget(screen);
    window.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return checks == 1; }));

    // Changed before the recovery starts, so the check that follows it finds the new state. The
    // card may go on showing the old one until then.
    state = AccountDeletionNoticeState::recovered;
    click(screen, "login-recover-account");
    AccountRecoveryDialog* dialog = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        dialog = screen->findChild<AccountRecoveryDialog*>();
        return dialog && dialog->isVisible();
    }));
    type(dialog, "account-recovery-email", kScreenEmail);
    type(dialog, "account-recovery-password", kScreenPassword);
    click(dialog, "account-recovery-with-password");
    // The test never invalidates the provider itself, so a second check has to come from the
    // recovery.
    ASSERT_TRUE(testsupport::waitUntil([&] { return checks == 2; }));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // cardText() searches all descendants, so it finds the card inside the sign-in screen as
        // well.
        return cardText(screen) == QStringLiteral("Your account was restored. Sign in again.");
    }));
}

} // namespace
