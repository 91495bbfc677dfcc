#include "app/gen_l10n/LocalizationScope.h"
#include "app/widgets/LocalSignOutBlockedView.h"
#include "tests/support/CoroTest.h"
#include "toolkit/async/SharedFuture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <stdexcept>

namespace {

// A retry whose end the test decides.
struct HeldRetry {
    int calls = 0;
    toolkit::Promise<bool> promise;

    LocalSignOutBlockedView::RetryAction action() {
        return [this]() -> QCoro::Task<bool> {
            ++calls;
            promise = toolkit::Promise<bool>();
            co_return co_await promise.future().toTask();
        };
    }
};

QAbstractButton* blockedRetryButton(const QWidget& view) {
    return view.findChild<QAbstractButton*>(QStringLiteral("local-sign-out-blocked-retry"));
}

TEST(LocalSignOutBlockedViewTest, TheButtonIsDisabledForExactlyOneRetry) {
    enum class End { success, failure, exception };
    for (const End end : {End::success, End::failure, End::exception}) {
        SCOPED_TRACE(static_cast<int>(end));
        HeldRetry retry;
        LocalSignOutBlockedView view(retry.action());
        view.show();
        QAbstractButton* button = blockedRetryButton(view);
        ASSERT_NE(button, nullptr);

        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(retry.calls, 1);
        EXPECT_TRUE(view.isBusy());
        EXPECT_FALSE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(retry.calls, 1);

        switch (end) {
        case End::success:
            retry.promise.setValue(true);
            break;
        case End::failure:
            retry.promise.setValue(false);
            break;
        case End::exception:
            retry.promise.setError(std::make_exception_ptr(std::runtime_error("keychain locked")));
            break;
        }
        EXPECT_TRUE(testsupport::waitUntil([&] { return !view.isBusy(); }));
        EXPECT_TRUE(button->isEnabled());
    }
}

TEST(LocalSignOutBlockedViewTest, ARetryEndingAfterThePageIsGoneTouchesNothing) {
    HeldRetry retry;
    auto* view = new LocalSignOutBlockedView(retry.action());
    view->show();
    QTest::mouseClick(blockedRetryButton(*view), Qt::LeftButton);
    delete view;
    retry.promise.setValue(false);
    EXPECT_EQ(retry.calls, 1);
}

TEST(LocalSignOutBlockedViewTest, TextsFollowTheLocaleNotTheTextTable) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        // No table (whose texts would then be Chinese), an English locale: English.
        LocalSignOutBlockedView english([]() -> QCoro::Task<bool> { co_return true; });
        EXPECT_EQ(
            english.findChild<QLabel*>(QStringLiteral("local-sign-out-blocked-title"))->text(),
            QStringLiteral("Sign-out is incomplete"));
    }
    QWidget host;
    new LocalizationScope(&host, QLocale(QLocale::Chinese, QLocale::China));
    LocalSignOutBlockedView chinese([]() -> QCoro::Task<bool> { co_return true; }, &host);
    EXPECT_EQ(chinese.findChild<QLabel*>(QStringLiteral("local-sign-out-blocked-title"))->text(),
              QStringLiteral("退出尚未完成"));
    EXPECT_EQ(blockedRetryButton(chinese)->text(), QStringLiteral("重试清除本机登录"));
    QLocale::setDefault(previous);
}

} // namespace
