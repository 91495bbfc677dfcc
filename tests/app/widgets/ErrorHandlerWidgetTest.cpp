/*
 * Checks how an error text becomes a category, then a title, message, colours and actions, and
 * finally a box with working buttons. The static classify and parseError are tested without a
 * widget; the later tests build the box and click it. Texts come from the table passed in or from
 * the LocalizationScope of the window.
 */
#include "app/widgets/ErrorHandlerWidget.h"
#include "app/gen_l10n/AppLocalizationsEn.h"
#include "app/gen_l10n/AppLocalizationsZh.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

TEST(ErrorHandlerWidgetTest, ClassifiesByKeywordsInOrder) {
    struct Case {
        const char* error;
        ErrorCategory category;
    };
    // A text can match several categories, and the first one checked wins: "auth server 500" is
    // authentication although it also names a server, and the text-length case beats its server
    // keyword. Matching is case-sensitive: "Network" alone is other, while "Network error:
    // connection refused" matches through "connection".
    const Case cases[] = {
        {"Network error: connection refused", ErrorCategory::network},
        {"auth server 500", ErrorCategory::authentication},
        {"Network", ErrorCategory::other},
        {"timeout after 1500 ms", ErrorCategory::service},
        {"Internal Server Error", ErrorCategory::other},
        {"server unreachable", ErrorCategory::service},
        {"网络异常", ErrorCategory::network},
        {"登录已失效", ErrorCategory::authentication},
        {"认证服务器错误", ErrorCategory::authentication},
        {"文本长度不足", ErrorCategory::textRequirements},
        {"字符数超出限制，服务器拒绝", ErrorCategory::textRequirements},
        {"服务器繁忙", ErrorCategory::service},
        {"", ErrorCategory::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(ErrorHandlerWidget::classify(QString::fromUtf8(c.error)), c.category);
    }
}

QStringList labels(const ErrorInfo& info) {
    QStringList result;
    for (const ErrorAction& action : info.actions) {
        result << action.label;
    }
    return result;
}

TEST(ErrorHandlerWidgetTest, ActionsDependOnTheHandlersGiven) {
    const AppLocalizationsEn en;
    const auto retry = [] {};
    const auto relogin = [] {};
    struct Case {
        const char* error;
        QStringList withRetry;
        QStringList withoutRetry;
    };
    // The first list is expected with both handlers given, the second with relogin only. Without
    // retry, network, service and other errors lose their action, while the text requirement error
    // has none in either case.
    const Case cases[] = {
        {"network down", {QStringLiteral("Retry")}, {}},
        {"server 503", {QStringLiteral("Try Later")}, {}},
        {"something", {QStringLiteral("Retry")}, {}},
        {"文本过短", {}, {}},
        {"auth expired", {QStringLiteral("Re-login")}, {QStringLiteral("Re-login")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const QString error = QString::fromUtf8(c.error);
        EXPECT_EQ(labels(ErrorHandlerWidget::parseError(error, en, retry, relogin)), c.withRetry);
        EXPECT_EQ(labels(ErrorHandlerWidget::parseError(error, en, {}, relogin)), c.withoutRetry);
    }
    // Authentication errors always offer Re-login, whether or not the owner handles it.
    EXPECT_EQ(labels(ErrorHandlerWidget::parseError(QStringLiteral("auth"), en, {}, {})),
              QStringList{QStringLiteral("Re-login")});
}

TEST(ErrorHandlerWidgetTest, TextsFollowTheTable) {
    const ErrorInfo zh =
        ErrorHandlerWidget::parseError(QStringLiteral("connection lost"), AppLocalizationsZh(), {});
    EXPECT_EQ(zh.title, QStringLiteral("网络连接问题"));
    EXPECT_EQ(zh.message, QStringLiteral("请检查网络连接并重试"));
    // The tolerance leaves room for 8-bit alpha: 0.1 × 255 is 25.5, and both 25/255 and 26/255 lie
    // just under 0.002 away from 0.1.
    EXPECT_NEAR(zh.backgroundColor.alphaF(), 0.1, 0.002);
    // rgb() leaves alpha out, so the border may be more transparent than the icon as long as the
    // hue matches.
    EXPECT_EQ(zh.borderColor.rgb(), zh.iconColor.rgb());

    QWidget window;
    // The window owns the scope. It is created before the box, so the box finds the English table
    // when it is built.
    new LocalizationScope(&window, QLocale(QLocale::English, QLocale::UnitedStates));
    auto* box = new ErrorHandlerWidget(QStringLiteral("auth failed"), {}, &window);
    EXPECT_EQ(box->info().title, QStringLiteral("Authentication Failed"));
    auto* title = box->findChild<QLabel*>(QStringLiteral("error-handler-title"));
    ASSERT_NE(title, nullptr);
    // Plain text keeps any markup in a text from being rendered.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), QStringLiteral("Authentication Failed"));
}

TEST(ErrorHandlerWidgetTest, ButtonsRunTheirHandlers) {
    int retries = 0;
    // Declared before the box is created because the dismiss handler captures it by reference. It
    // becomes null when that handler deletes the box, which the last check relies on.
    QPointer<ErrorHandlerWidget> box;
    // The owner typically removes the box when it is dismissed, from inside the click.
    box = new ErrorHandlerWidget(QStringLiteral("network"),
                                 {[&] { ++retries; }, [&] { delete box.data(); }, {}});
    box->show();

    auto buttons = box->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    // No root has chosen a language: the run's first one, English.
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("Retry"));
    buttons.first()->click();
    // Polled, so the test holds whether the handler runs inside click() or later from the event
    // loop.
    ASSERT_TRUE(testsupport::waitUntil([&] { return retries == 1; }));

    auto* close = box->findChild<QToolButton*>(QStringLiteral("error-handler-close"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_TRUE(testsupport::waitUntil([&] { return box.isNull(); }));
}

TEST(ErrorHandlerWidgetTest, CloseAndReLoginAreOfferedWithoutHandlers) {
    QWidget window;
    new LocalizationScope(&window, QLocale(QLocale::English, QLocale::UnitedStates));
    auto* box = new ErrorHandlerWidget(QStringLiteral("auth expired"), {}, &window);
    window.show();
    ASSERT_TRUE(box->isVisible());

    auto buttons = box->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("Re-login"));
    // No handler is set, so the click has nothing to call and must leave the box usable for the
    // close step.
    buttons.first()->click();

    auto* close = box->findChild<QToolButton*>(QStringLiteral("error-handler-close"));
    ASSERT_NE(close, nullptr);
    close->click();
    // Without a dismiss handler the box hides itself but is not deleted; the pointer stays valid
    // because the window owns it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !box->isVisible(); }));
}

} // namespace
