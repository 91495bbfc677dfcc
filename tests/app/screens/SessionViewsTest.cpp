/*
 * Checks two session widgets: the page shown when a local sign-out could not finish, and the
 * observer that reports user activity. HeldRetry keeps the page's retry pending until the test
 * settles its promise, which lets the busy state be examined in between. ObservedSession wires an
 * observer to a status and a counter, and the helpers send input events straight to its window.
 * The observer tests then compare the counter after each event.
 */
#include "app/gen_l10n/LocalizationScope.h"
#include "app/widgets/LocalSignOutBlockedView.h"
#include "app/widgets/SessionActivityObserver.h"
#include "tests/support/CoroTest.h"
#include "toolkit/async/SharedFuture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <stdexcept>

namespace {

// A retry whose end the test decides.
struct HeldRetry {
    int calls = 0;
    toolkit::Promise<bool> promise;

    LocalSignOutBlockedView::RetryAction action() {
        return [this]() -> QCoro::Task<bool> {
            ++calls;
            // A promise is settled once, so each call starts with a new one. The test must
            // therefore settle it after the click, not before.
            promise = toolkit::Promise<bool>();
            // The captured pointer is used only before the wait, so the closure may be destroyed
            // while the coroutine is still suspended.
            co_return co_await promise.future().toTask();
        };
    }
};

QAbstractButton* blockedRetryButton(const QWidget& view) {
    return view.findChild<QAbstractButton*>(QStringLiteral("local-sign-out-blocked-retry"));
}

TEST(LocalSignOutBlockedViewTest, TheButtonIsDisabledForExactlyOneRetry) {
    enum class End { success, failure, exception };
    // Each ending gets its own view and its own HeldRetry, so the call count starts at 0 every
    // time.
    for (const End end : {End::success, End::failure, End::exception}) {
        SCOPED_TRACE(static_cast<int>(end));
        HeldRetry retry;
        LocalSignOutBlockedView view(retry.action());
        view.show();
        QAbstractButton* button = blockedRetryButton(view);
        ASSERT_NE(button, nullptr);

        // The click is delivered at once and the task runs up to its wait, so the call and the
        // busy state can be checked without an event loop.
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
        // The stored exception is thrown again at the wait inside the action; the view has to
        // leave its busy state for this ending as well.
        case End::exception:
            retry.promise.setError(std::make_exception_ptr(std::runtime_error("keychain locked")));
            break;
        }
        // The end of the retry may reach the view only through the event loop, hence the wait.
        EXPECT_TRUE(testsupport::waitUntil([&] { return !view.isBusy(); }));
        EXPECT_TRUE(button->isEnabled());
    }
}

TEST(LocalSignOutBlockedViewTest, ARetryEndingAfterThePageIsGoneTouchesNothing) {
    HeldRetry retry;
    auto* view = new LocalSignOutBlockedView(retry.action());
    view->show();
    QTest::mouseClick(blockedRetryButton(*view), Qt::LeftButton);
    // Deleted while the retry is still suspended; settling the promise next resumes a retry whose
    // page no longer exists.
    delete view;
    retry.promise.setValue(false);
    EXPECT_EQ(retry.calls, 1);
}

TEST(LocalSignOutBlockedViewTest, TextsFollowTheLocaleNotTheTextTable) {
    // A default-constructed QLocale is a copy of the current default. It is put back at the end,
    // since the default is shared by the whole process and would otherwise change later tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        // No table (whose texts would then be Chinese), an English locale: English.
        LocalSignOutBlockedView english([]() -> QCoro::Task<bool> { co_return true; });
        EXPECT_EQ(
            english.findChild<QLabel*>(QStringLiteral("local-sign-out-blocked-title"))->text(),
            QStringLiteral("Sign-out is incomplete"));
    }
    // The host is declared before the view that has it as parent, so the view is destroyed first
    // and leaves the host's children; in the other order the host would delete an object on the
    // stack.
    QWidget host;
    new LocalizationScope(&host, QLocale(QLocale::Chinese, QLocale::China));
    // The default locale is still English here, so the Chinese texts have to come from the scope
    // on the host.
    LocalSignOutBlockedView chinese([]() -> QCoro::Task<bool> { co_return true; }, &host);
    EXPECT_EQ(chinese.findChild<QLabel*>(QStringLiteral("local-sign-out-blocked-title"))->text(),
              QStringLiteral("退出尚未完成"));
    EXPECT_EQ(blockedRetryButton(chinese)->text(), QStringLiteral("重试清除本机登录"));
    QLocale::setDefault(previous);
}

// An observer whose status the test sets and whose reports it counts.
struct ObservedSession {
    AuthStatus status = AuthStatus::authenticated;
    int reports = 0;
    SessionActivityObserver observer{[this] { return status; }, [this] { ++reports; },
                                     new QLineEdit};
};

// sendEvent() delivers before it returns and takes no ownership, so a temporary event is enough.
void sendToWindow(QWindow* window, QEvent&& event) {
    QCoreApplication::sendEvent(window, &event);
}

void keyDown(QWindow* window, bool autoRepeat) {
    sendToWindow(window, QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"),
                                   autoRepeat));
}

TEST(SessionActivityObserverTest, AKeyDownOrAPressIsActivityMovementIsNot) {
    ObservedSession session;
    session.observer.show();
    // The native window exists only after show(); before that windowHandle() is null.
    QWindow* window = session.observer.windowHandle();
    ASSERT_NE(window, nullptr);

    keyDown(window, false);
    EXPECT_EQ(session.reports, 1);
    // Holding the key down: its repeats are not new activity, nor is its release.
    keyDown(window, true);
    keyDown(window, true);
    sendToWindow(window, QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier));
    EXPECT_EQ(session.reports, 1);

    const QPointF at(20, 20);
    sendToWindow(
        window, QMouseEvent(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier));
    // A wheel turn of 120 is one usual notch, yet it counts as little as the movement before it.
    sendToWindow(window, QWheelEvent(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                     Qt::NoScrollPhase, false));
    EXPECT_EQ(session.reports, 1);
    sendToWindow(window, QMouseEvent(QEvent::MouseButtonPress, at, at, Qt::LeftButton,
                                     Qt::LeftButton, Qt::NoModifier));
    EXPECT_EQ(session.reports, 2);
}

TEST(SessionActivityObserverTest, NothingIsReportedUnlessSignedIn) {
    for (const AuthStatus status :
         {AuthStatus::refreshing, AuthStatus::pendingConfirmation, AuthStatus::unauthenticated,
          AuthStatus::unknown, AuthStatus::localStorageBlocked}) {
        SCOPED_TRACE(authStatusName(status).toStdString());
        ObservedSession session;
        // Set after the observer was built, so this also relies on the status being asked for at
        // the time of the event.
        session.status = status;
        session.observer.show();
        keyDown(session.observer.windowHandle(), false);
        const QPointF at(5, 5);
        sendToWindow(session.observer.windowHandle(),
                     QMouseEvent(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                                 Qt::NoModifier));
        EXPECT_EQ(session.reports, 0);
    }
}

TEST(SessionActivityObserverTest, ComingBackToTheForegroundIsActivity) {
    ObservedSession session;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    const auto change = [&](Qt::ApplicationState state) {
        // Emitting the signal by hand leaves the application's real state alone, so only the
        // sequence of reported states matters.
        Q_EMIT application->applicationStateChanged(state);
    };
    // The first state after the start is no return.
    change(Qt::ApplicationActive);
    EXPECT_EQ(session.reports, 0);
    change(Qt::ApplicationInactive);
    change(Qt::ApplicationActive);
    EXPECT_EQ(session.reports, 1);
    // Active after active is no return: a report needs a state other than active in between, here
    // first inactive and later hidden.
    change(Qt::ApplicationActive);
    EXPECT_EQ(session.reports, 1);
    change(Qt::ApplicationHidden);
    change(Qt::ApplicationActive);
    EXPECT_EQ(session.reports, 2);
}

} // namespace
