/*
 * Drives the window manager, window effects and display information with real Qt widgets and
 * screens, on the offscreen platform that one of the tests requires. The manager acts on a window
 * it is given, so the tests change things through the manager and then read the widget itself, or
 * the reverse. Showing and activation are waited for, because they may take effect only after
 * events are handled. The remaining checks cover listeners, a window deleted under its manager,
 * and effects refused where the platform can't draw them.
 */
#include "tests/support/CoroTest.h"
#include "toolkit/core/Errors.h"
#include "toolkit/plugins/window_manager/QtDisplayInformation.h"
#include "toolkit/plugins/window_manager/QtWindowEffects.h"
#include "toolkit/plugins/window_manager/QtWindowManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include <vector>

using namespace std::chrono_literals;
using toolkit::QtWindowManager;
using toolkit::WindowEvent;

namespace {

// Keeps the events in order of arrival, so a test can look for one without caring which others
// came with it.
class RecordingListener : public toolkit::WindowListener {
public:
    void onWindowEvent(WindowEvent event) override { events.push_back(event); }
    bool saw(WindowEvent event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    std::vector<WindowEvent> events;
};

// A window that, like the host's, refuses to close.
class StayingWindow : public QWidget {
protected:
    // Ignoring the event makes QWidget::close() leave the window visible.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

TEST(QtWindowManager, CentredPositionKeepsTheWindowInsideTheWorkArea) {
    struct Case {
        QRect workArea;
        QSize frame;
        QPoint expected;
    };
    // The free space is halved and added to the work area's corner. First case: (1920 - 900) / 2 =
    // 510 and (1080 - 680) / 2 = 200. Second: 100 + (1440 - 900) / 2 = 370 and 40 + (860 - 680) /
    // 2 = 130. In the third the same sum gives (50, 10), which lies outside the work area, so its
    // corner (100, 50) is used.
    const std::vector<Case> cases = {
        {QRect(0, 0, 1920, 1080), QSize(900, 680), QPoint(510, 200)},
        {QRect(100, 40, 1440, 860), QSize(900, 680), QPoint(370, 130)},
        // Larger than the work area: the top-left corner (and the title bar) stays on screen.
        {QRect(100, 50, 800, 600), QSize(900, 680), QPoint(100, 50)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QtWindowManager::centeredPosition(c.workArea, c.frame), c.expected);
    }
}

TEST(QtWindowManager, ReadyToShowAppliesSizeAndCentresOnTheDisplayBeforeTheCallback) {
    QWidget window;
    window.resize(200, 100);
    QtWindowManager manager(&window);

    toolkit::WindowOptions options;
    options.size = QSize(400, 300);
    options.center = true;
    options.titleBarStyle = toolkit::TitleBarStyle::hidden;
    options.windowButtonVisibility = true;

    // Filled in by the callback, so a size applied only after it had run would show up as the old
    // 200 by 100.
    QSize sizeAtCallback;
    testsupport::runCoro(manager.waitUntilReadyToShow(options, [&]() -> QCoro::Task<void> {
        sizeAtCallback = window.size();
        co_return;
    }));

    EXPECT_EQ(sizeAtCallback, QSize(400, 300));
    EXPECT_EQ(window.size(), QSize(400, 300));
    const QRect workArea = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    // One pixel of tolerance, since the centre of a rectangle is rounded to whole pixels and odd
    // and even sizes round differently.
    EXPECT_LE(std::abs(frame.center().x() - workArea.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - workArea.center().y()), 1);
    // A hidden title bar that keeps its buttons keeps the decoration.
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window.isVisible()) << "showing is the ready callback's business";
}

TEST(QtWindowManager, WindowStateChangesKeepAVisibleWindowVisibleAndInPlace) {
    QWidget window;
    QtWindowManager manager(&window);
    manager.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isVisible(); }));
    manager.setBounds(QRect(50, 60, 320, 200));
    // Sets the baseline: if the platform had not applied these bounds, the comparison after the
    // flag changes would prove nothing.
    ASSERT_EQ(manager.bounds(), QRect(50, 60, 320, 200));

    // Qt hides a widget when its window flags change, so the manager has to show it again and put
    // it back where it was. Several changes in a row check that none of them loses visibility, the
    // position or an earlier setting.
    manager.setAlwaysOnTop(true);
    manager.setAsFrameless();
    manager.setHasShadow(false);
    EXPECT_TRUE(manager.isAlwaysOnTop());
    EXPECT_FALSE(manager.hasShadow());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(manager.bounds(), QRect(50, 60, 320, 200));

    // With its buttons kept, a hidden title bar takes back the frameless flag set above; without
    // them, the next call sets it again.
    manager.setTitleBarStyle(toolkit::TitleBarStyle::hidden, true);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    manager.setTitleBarStyle(toolkit::TitleBarStyle::hidden, false);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));

    manager.setMinimumSize(QSize(100, 80));
    // A window that can't be resized has equal minimum and maximum sizes. Setting a new size has
    // to move both limits along, or they would hold the window at its old size.
    manager.setResizable(false);
    manager.setSize(QSize(250, 150));
    EXPECT_EQ(window.minimumSize(), QSize(250, 150));
    EXPECT_EQ(window.maximumSize(), QSize(250, 150));
    manager.setResizable(true);
    // The minimum asked for earlier must be remembered while the size is fixed and come back now,
    // with the current size left as it is.
    EXPECT_EQ(window.minimumSize(), QSize(100, 80));
    EXPECT_EQ(manager.size(), QSize(250, 150));
}

// A window whose native window was made anew can keep the input focus while the widgets were
// told it went inactive; focusing it must make it the active window again, its focus widget
// taking keys (and the shortcuts bound to it) without a click.
TEST(QtWindowManager, FocusActivatesAWindowThatKeptTheInputFocus) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    QtWindowManager manager(&window);
    manager.show();
    manager.focus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == &window; }));
    // Gives the window a focus widget to return to; the last check expects this same field to have
    // the focus again.
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);

    // Brings about the mismatch: the widgets consider the window inactive while the GUI layer
    // still has it as the focus window. The two assertions confirm that state before focus() is
    // tried on it.
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QGuiApplication::focusWindow(), window.windowHandle());
    ASSERT_EQ(QApplication::focusWidget(), nullptr);

    manager.focus();
    EXPECT_TRUE(testsupport::waitUntil([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST(QtWindowManager, ListenersHearTheCloseWithoutDecidingIt) {
    StayingWindow window;
    QtWindowManager manager(&window);
    RecordingListener listener;
    RecordingListener removed;
    manager.addListener(&listener);
    manager.addListener(&removed);
    // Removed before anything happens, so its list must stay empty to the end.
    manager.removeListener(&removed);
    manager.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return window.isVisible(); }));

    window.close();

    // Checked straight after close() without waiting, so the listener must be told during the
    // call, even though the window refuses to close.
    EXPECT_TRUE(listener.saw(WindowEvent::close));
    EXPECT_TRUE(removed.events.empty());
    EXPECT_TRUE(window.isVisible());
}

TEST(QtWindowManager, OperationsOnAWindowThatIsGoneFail) {
    // On the heap, so that it can be deleted while the manager still exists.
    auto* window = new QWidget;
    QtWindowManager manager(window);
    delete window;
    EXPECT_THROW(manager.show(), toolkit::StateError);
    // The coroutine reports the same error as the plain call, through the task that is run here.
    EXPECT_THROW(testsupport::runCoro(manager.ensureInitialized()), toolkit::StateError);
}

TEST(QtWindowEffects, EffectsNeedACompositingWindowSystem) {
    // The platform name is passed in, so platforms other than the one running the tests can be
    // checked as well.
    EXPECT_TRUE(toolkit::QtWindowEffects::platformSupportsEffects(QStringLiteral("xcb")));
    EXPECT_TRUE(toolkit::QtWindowEffects::platformSupportsEffects(QStringLiteral("wayland-egl")));
    EXPECT_FALSE(toolkit::QtWindowEffects::platformSupportsEffects(QStringLiteral("offscreen")));

    QWidget window;
    toolkit::QtWindowEffects effects(&window);
    testsupport::runCoro(effects.initialize());
    // The refusal expected next depends on this platform, so the test stops here on any other.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_THROW(effects.setEffect(toolkit::WindowEffect::acrylic), toolkit::StateError);
    // A refused effect must not be recorded as the current one.
    EXPECT_EQ(effects.effect(), toolkit::WindowEffect::disabled);
    // Turning effects off is accepted even where none can be drawn, so callers needn't ask about
    // the platform first.
    EXPECT_NO_THROW(effects.setEffect(toolkit::WindowEffect::disabled));
}

TEST(QtDisplayInformation, ReportsEveryScreenAndThePrimaryOne) {
    toolkit::QtDisplayInformation displays;
    const auto all = displays.allDisplays();
    ASSERT_EQ(all.size(), static_cast<size_t>(QGuiApplication::screens().size()));
    const toolkit::Display primary = displays.primaryDisplay();
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(primary.id, screen->name());
    EXPECT_EQ(primary.size, screen->size());
    // The available geometry leaves out space reserved by the system, such as panels, so its
    // corner and size can differ from those of the whole screen.
    EXPECT_EQ(primary.visiblePosition, screen->availableGeometry().topLeft());
    EXPECT_EQ(primary.visibleSize, screen->availableGeometry().size());
}
