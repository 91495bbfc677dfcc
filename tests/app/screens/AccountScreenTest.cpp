/*
 * Runs the account page in a shown window against a fake service whose replies a test can script.
 * A user is signed in through the notifier first, then the page is built and the test polls until
 * the profile card or the error label is visible, since loading is asynchronous. The cases cover a
 * normal load, a change of user between two pages, and a failed load that is repeated when the
 * page is shown again.
 */
#include "app/screens/AccountScreen.h"
#include "tests/app/screens/ScreenFixture.h"

#include <QVBoxLayout>

namespace {

const QString kAccountProfilePath = QStringLiteral("/account/profile");

class AccountScreenTest : public ScreenFixture {
protected:
    void signIn(const QString& email, const QString& password) {
        settle();
        // A fatal assertion in a helper returns from the helper alone, so a failed login is
        // recorded but the test body still goes on.
        ASSERT_TRUE(testsupport::runCoro(notifier().login(email, password)));
    }
    AccountScreen* makePage() {
        auto* page = new AccountScreen(*container, &window);
        // Qt accepts one layout per widget, so a second page in the same test joins the layout
        // made for the first.
        if (!window.layout()) {
            new QVBoxLayout(&window);
        }
        window.layout()->addWidget(page);
        window.show();
        return page;
    }
    static bool loaded(const AccountScreen* page) {
        return page->findChild<QWidget*>(QStringLiteral("account-card"))->isVisible();
    }
};

TEST_F(AccountScreenTest, ShowsTheSignedInUsersLoginEmail) {
    signIn(kScreenEmail, kScreenPassword);
    AccountScreen* page = makePage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded(page); }));
    EXPECT_EQ(text(page, "account-email-label"), QStringLiteral("Login Email"));
    EXPECT_EQ(text(page, "account-email"), kScreenEmail);
    EXPECT_FALSE(shown(page, "account-error"));
}

TEST_F(AccountScreenTest, AnotherUserNeverSeesTheProfileOfTheLastOne) {
    endpoints.addAccount({QStringLiteral("user-2"), QStringLiteral("bo@example.test"),
                          QStringLiteral("bo-password"), QStringLiteral("Bo")});
    signIn(kScreenEmail, kScreenPassword);
    AccountScreen* first = makePage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded(first); }));
    delete first;

    ASSERT_TRUE(testsupport::runCoro(notifier().logout()));
    ASSERT_TRUE(testsupport::runCoro(
        notifier().login(QStringLiteral("bo@example.test"), QStringLiteral("bo-password"))));
    AccountScreen* second = makePage();
    // Checked before any wait, while the new profile may still be loading, which is when a
    // leftover one would show.
    EXPECT_NE(text(second, "account-email"), kScreenEmail);
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded(second); }));
    EXPECT_EQ(text(second, "account-email"), QStringLiteral("bo@example.test"));
}

TEST_F(AccountScreenTest, AFailedLoadIsTriedAgainWhenThePageIsShownAgain) {
    signIn(kScreenEmail, kScreenPassword);
    service.setReply("GET", kAccountProfilePath,
                     fakeservice::Reply::error(500, QStringLiteral("DOWN")));
    AccountScreen* page = makePage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return shown(page, "account-error"); }));
    EXPECT_EQ(text(page, "account-error"),
              QStringLiteral("Failed to load user information: Failed to load user profile. "
                             "Status code: 500"));

    // Takes the scripted 500 away so that the next load can succeed.
    service.setReply("GET", kAccountProfilePath, std::nullopt);
    // show() does nothing on a page that is already visible, so it is hidden first to get a real
    // show event.
    page->hide();
    page->show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded(page); }));
    EXPECT_EQ(text(page, "account-email"), kScreenEmail);
    EXPECT_FALSE(shown(page, "account-error"));
}

} // namespace
