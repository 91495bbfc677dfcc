/*
 * Checks the fade, slide and scale entrances in two ways. Their frames are computed from a given
 * elapsed time without showing anything, so exact times can be tested. The last two tests run real
 * timers to check what happens to the child when the entrance settles or is deleted early.
 */
#include "app/widgets/FadeInWidget.h"
#include "app/widgets/ScaleInWidget.h"
#include "app/widgets/SlideInWidget.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

using namespace std::chrono_literals;

namespace {

TEST(EntranceWidgetTest, FadeInIsAFunctionOfElapsedTime) {
    FadeInWidget fade(new QLabel(QStringLiteral("x")), 400ms);
    EXPECT_EQ(fade.frameAt(0ms).opacity, 0.0);
    EXPECT_EQ(fade.frameAt(400ms).opacity, 0.0);
    // The delay is 400 ms and the fade is complete at 700 ms. So 450 ms is shortly after the
    // start, and 550 ms is the middle of those 300 ms.
    const qreal early = fade.frameAt(450ms).opacity;
    EXPECT_GT(early, 0.0);
    EXPECT_LT(early, 1.0);
    // Ease-out: more than half the way after half the time.
    EXPECT_GT(fade.frameAt(550ms).opacity, 0.5);
    EXPECT_EQ(fade.frameAt(700ms).opacity, 1.0);
    EXPECT_EQ(fade.frameAt(5000ms).opacity, 1.0);
}

TEST(EntranceWidgetTest, SlideStartsHalfASizeAwayAndFadesInTheFirstSixtyPercent) {
    SlideInWidget slide(new QLabel(QStringLiteral("x")), SlideDirection::left, 500ms);
    EXPECT_EQ(slide.frameAt(0ms).offsetFraction, QPointF(-0.5, 0.0));
    EXPECT_EQ(slide.frameAt(0ms).opacity, 0.0);
    // 300 ms is 60% of the 500 ms run: opacity is already full while the offset is still on its
    // way to zero.
    EXPECT_EQ(slide.frameAt(300ms).opacity, 1.0);
    EXPECT_LT(slide.frameAt(300ms).offsetFraction.x(), 0.0);
    EXPECT_EQ(slide.frameAt(500ms).offsetFraction, QPointF(0.0, 0.0));
    EXPECT_EQ(SlideInWidget::startOffset(SlideDirection::bottom), QPointF(0.0, 0.5));
    EXPECT_EQ(SlideInWidget::startOffset(SlideDirection::top), QPointF(0.0, -0.5));
}

TEST(EntranceWidgetTest, ScaleGrowsFromBeginScaleAndOvershootsBeforeSettling) {
    ScaleInWidget scale(new QLabel(QStringLiteral("x")));
    EXPECT_DOUBLE_EQ(scale.frameAt(0ms).scale, 0.95);
    EXPECT_EQ(scale.frameAt(0ms).opacity, 0.0);
    EXPECT_GT(scale.frameAt(280ms).scale, 1.0); // ease-out-back
    EXPECT_DOUBLE_EQ(scale.frameAt(400ms).scale, 1.0);
    EXPECT_EQ(scale.frameAt(400ms).opacity, 1.0);
}

TEST(EntranceWidgetTest, RunsOnceShownAndLeavesTheChildDrawnDirectly) {
    auto* label = new QLabel(QStringLiteral("x"));
    FadeInWidget fade(label, 0ms, 50ms);
    // The effect is there only while the fade needs it; settling must remove it again.
    EXPECT_NE(label->graphicsEffect(), nullptr);
    fade.show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return fade.isSettled(); }));
    EXPECT_EQ(label->graphicsEffect(), nullptr);
    EXPECT_TRUE(label->isVisible());
}

TEST(EntranceWidgetTest, ElementRemovedBeforeItsDelayDoesNothing) {
    QPointer<FadeInWidget> fade = new FadeInWidget(new QLabel(QStringLiteral("x")), 20ms);
    fade->show();
    // Deleting through the QPointer also clears it. The second widget needs 40 + 10 ms, so waiting
    // for it keeps events running past the first one's 20 ms delay.
    delete fade;
    // Give the delay time to pass; nothing may fire into the deleted element.
    QPointer<FadeInWidget> other = new FadeInWidget(new QLabel(QStringLiteral("y")), 40ms, 10ms);
    other->show();
    ASSERT_TRUE(testsupport::waitUntil([&] { return other->isSettled(); }));
    EXPECT_TRUE(fade.isNull());
    delete other;
}

} // namespace
