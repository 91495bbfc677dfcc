/*
 * Checks how the floating caption window is sized and placed, and how the main window comes back
 * afterwards. The geometry functions are tested with plain numbers; the controller runs against a
 * fake window and a 1440x900 work area. Most tests enter floating mode, change the fake window as
 * a user or a window manager would, then restore or request a height and compare the resulting
 * fields. The fake's call list is used where the order of operations matters.
 */
#include "app/workspace/FloatingWindowController.h"
#include "app/workspace/FloatingWindowGeometry.h"
#include "tests/app/workspace/FakeWindowManager.h"
#include "tests/support/CoroTest.h"
#include "toolkit/core/Errors.h"

#include <gtest/gtest.h>

namespace {

using namespace workspacetest;
using namespace std::chrono_literals;

TEST(FloatingWindowGeometryTest, WidthAndHeightCapFollowTheWorkArea) {
    namespace g = FloatingWindowGeometry;
    // Half of 1440 is 720. Half of 800 would be 400, yet 480 is expected, and an area of 400 gives
    // 368, which is 32 less than its width.
    EXPECT_EQ(g::defaultWidth(1440), 720);
    EXPECT_EQ(g::defaultWidth(800), 480);
    EXPECT_EQ(g::defaultWidth(400), 368);
    // A required height of 0 leaves the cap at 480 and one of 600 raises it, but an area 500 high
    // limits it to 500 - 32 = 468.
    EXPECT_EQ(g::heightCap(900, 0), 480);
    EXPECT_EQ(g::heightCap(900, 600), 600);
    EXPECT_EQ(g::heightCap(500, 600), 468);
}

// The controller is declared last because it is built from the window and displays, and its
// callback writes to `effects`; it is therefore also destroyed first. The 200ms bounds its wait
// for a mode change, which keeps the failing case short.
struct ControllerRig {
    FakeWindowManager window;
    FakeDisplays displays{QRect(0, 0, 1440, 900)};
    std::vector<bool> effects;
    FloatingWindowController controller{
        window, displays, [this](bool floating) { effects.push_back(floating); }, {}, 200ms};

    void enter(std::optional<double> reading = std::nullopt) {
        testsupport::runCoro(controller.enter(reading));
    }
    void restore() { testsupport::runCoro(controller.restore()); }
};

TEST(FloatingWindowControllerTest, EntersAtTheBottomCentreAndRestoresTheMainWindow) {
    ControllerRig rig;
    const QRect main = rig.window.geometry;
    rig.enter();
    // Centred across the area, (1440 - 720) / 2 = 360, with the bottom edge on the area's: 900 -
    // 192 = 708.
    EXPECT_EQ(rig.window.geometry, QRect(360, 900 - 192, 720, 192));
    EXPECT_TRUE(rig.window.onTop);
    EXPECT_TRUE(rig.window.frameless);
    EXPECT_FALSE(rig.window.shadow);
    EXPECT_EQ(rig.window.minimum, QSize(360, 192));
    EXPECT_TRUE(rig.controller.isFloating());

    rig.restore();
    EXPECT_EQ(rig.window.geometry, main);
    EXPECT_FALSE(rig.window.onTop);
    EXPECT_FALSE(rig.window.frameless);
    EXPECT_TRUE(rig.window.shadow);
    EXPECT_FALSE(rig.controller.isFloating());
    // The callback runs once for each direction, with no repeats in between.
    EXPECT_EQ(rig.effects, (std::vector<bool>{true, false}));
}

TEST(FloatingWindowControllerTest, AUserSizeComesBackUntilAReadingModeIsChosen) {
    ControllerRig rig;
    rig.enter();
    // The controller is not told of this resize; the new size is there for it to read from the
    // window when it restores.
    rig.window.userResize(QSize(900, 300));
    rig.restore();
    EXPECT_EQ(rig.controller.customSize(), QSize(900, 300));
    rig.enter();
    EXPECT_EQ(rig.window.geometry.size(), QSize(900, 300));

    // Choosing a reading mode drops the user's 900x300 and returns to the default width of 720.
    testsupport::runFuture(rig.controller.setReadingMode(true));
    EXPECT_FALSE(rig.controller.customSize());
    EXPECT_EQ(rig.window.geometry.size(), QSize(720, 420));
    testsupport::runFuture(rig.controller.setReadingMode(false));
    EXPECT_EQ(rig.window.geometry.size(), QSize(720, 192));
    // A larger required height wins over the compact height.
    testsupport::runFuture(rig.controller.ensureReadingHeight(std::nullopt, 260));
    testsupport::runFuture(rig.controller.setReadingMode(false));
    EXPECT_EQ(rig.window.geometry.height(), 260);
}

TEST(FloatingWindowControllerTest, AHeightRequestGrowsTheWindowInsideTheWorkArea) {
    ControllerRig rig;
    rig.enter();
    // 660 + 240 = 900, so there is no room below. Growing to 260 has to move the top up by 20, to
    // 640, while the left edge and width stay.
    rig.window.geometry = QRect(100, 660, 720, 240); // touching the bottom
    testsupport::runFuture(rig.controller.ensureReadingHeight(std::nullopt, 260));
    EXPECT_EQ(rig.window.geometry, QRect(100, 640, 720, 260));
    testsupport::runFuture(rig.controller.ensureReadingHeight(std::nullopt, 200));
    EXPECT_EQ(rig.window.geometry, QRect(100, 640, 720, 260))
        << "a smaller request only sets the minimum";
    EXPECT_EQ(rig.window.minimum, QSize(360, 200));
}

TEST(FloatingWindowControllerTest, LeavesFullScreenFirstAndReentersItOnlyWhenItWasOn) {
    ControllerRig rig;
    rig.window.fullScreen = true;
    rig.enter();
    // Drops the entries made while entering, so the positions compared below belong to the restore
    // alone.
    rig.window.calls.clear();
    rig.restore();
    EXPECT_TRUE(rig.window.fullScreen);
    EXPECT_EQ(rig.window.calls.indexOf(QStringLiteral("bounds")) <
                  rig.window.calls.indexOf(QStringLiteral("enterFullScreen")),
              true);

    ControllerRig plain;
    plain.enter();
    // Set on the field directly, so it leaves no entry in `calls`. The window was not full screen
    // when floating mode began, so the restore leaves full screen and does not enter it again.
    plain.window.fullScreen = true; // the user made the floating window full screen
    plain.window.calls.clear();
    plain.restore();
    EXPECT_FALSE(plain.window.fullScreen);
    EXPECT_EQ(plain.window.calls.first(), QStringLiteral("leaveFullScreen"));
}

TEST(FloatingWindowControllerTest, AModeChangeThatNeverHappensFailsWithinTheWait) {
    ControllerRig rig;
    rig.window.maximized = true;
    // With the modes stuck, unmaximize() is logged but `maximized` stays true, so the awaited
    // change never comes and the wait runs out.
    rig.window.stuckModes = true;
    try {
        rig.enter();
        FAIL() << "the enter succeeded";
    } catch (const toolkit::StateError& error) {
        EXPECT_STREQ(error.what(), "Native window mode transition timed out");
    }
    EXPECT_TRUE(rig.controller.isFloating()) << "the state was saved, so it can be restored";
}

} // namespace
