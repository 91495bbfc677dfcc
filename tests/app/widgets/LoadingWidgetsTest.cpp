/*
 * Checks the loading indicators, the loading texts and the snack bar. Dot, pulse and skeleton
 * values come from static functions of the animation phase, so they are tested with plain numbers
 * and no timers. The other tests build real widgets and look at their labels, their skeleton lines
 * and what the window holds.
 */
#include "app/gen_l10n/LocalizationScope.h"
#include "app/widgets/AISummaryLoadingWidget.h"
#include "app/widgets/LoadingIndicator.h"
#include "app/widgets/LoadingStateWidget.h"
#include "app/widgets/SkeletonLine.h"
#include "app/widgets/SnackBar.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace {

TEST(LoadingWidgetsTest, DotsFollowThePulseInTurn) {
    // At the start every dot is at its floor; the first dot leads, the last trails.
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(LoadingIndicator::dotValue(i, 0.0), 0.4);
        EXPECT_DOUBLE_EQ(LoadingIndicator::dotValue(i, 1.0), 1.0);
    }
    // Halfway through the pulse each dot is behind the one before it. The third has not left its
    // floor of 0.4 even at 0.6, yet all three reach 1.0 at the end.
    EXPECT_GT(LoadingIndicator::dotValue(0, 0.5), LoadingIndicator::dotValue(1, 0.5));
    EXPECT_GT(LoadingIndicator::dotValue(1, 0.5), LoadingIndicator::dotValue(2, 0.5));
    EXPECT_DOUBLE_EQ(LoadingIndicator::dotValue(2, 0.6), 0.4);
    // More dots than the cycle has room for stay valid.
    EXPECT_DOUBLE_EQ(LoadingIndicator::dotValue(5, 0.5), 0.4);
    EXPECT_DOUBLE_EQ(LoadingIndicator::pulseScale(0.0), 0.8);
    EXPECT_DOUBLE_EQ(LoadingIndicator::pulseScale(1.0), 1.2);
}

TEST(LoadingWidgetsTest, SkeletonStopsAreClamped) {
    // Stops must lie between 0 and 1 for a gradient. At 0.5 they span the whole range, while -1.0
    // and 2.0 push all three onto one edge, where they coincide.
    EXPECT_EQ(SkeletonLine::gradientStops(-1.0), (std::array<qreal, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(SkeletonLine::gradientStops(0.5), (std::array<qreal, 3>{0.0, 0.5, 1.0}));
    EXPECT_EQ(SkeletonLine::gradientStops(2.0), (std::array<qreal, 3>{1.0, 1.0, 1.0}));
}

TEST(LoadingWidgetsTest, EveryTypeBuildsAndShowsItsMessageAsPlainText) {
    for (const auto type :
         {LoadingType::circular, LoadingType::linear, LoadingType::progress, LoadingType::dots,
          LoadingType::pulse, LoadingType::skeleton, LoadingType::custom}) {
        LoadingStateWidget widget(
            {QStringLiteral("<b>Loading</b>"), type, false, AppIcons::robot, QColor(), 3});
        widget.show();
        auto* label = widget.findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // The 3 passed above is the number of skeleton lines; every other type must create none.
        EXPECT_EQ(widget.findChildren<SkeletonLine*>().size(),
                  type == LoadingType::skeleton ? 3 : 0);
        widget.grab(); // paints every indicator once
    }
}

TEST(LoadingWidgetsTest, SummaryLoadingTextFollowsTheTable) {
    QWidget window;
    auto* scope = new LocalizationScope(&window, QLocale(QLocale::Chinese, QLocale::China));
    auto* loading = new AISummaryLoadingWidget(QStringLiteral("详细总结"), &window);
    window.show();
    EXPECT_EQ(loading->messageText(), QStringLiteral("正在生成详细总结..."));
    auto* label = loading->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("正在生成详细总结..."));

    // The label found earlier is checked again, so the text has to change in place. Only the
    // sentence around the name is translated; the name stays as it was passed in.
    scope->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(label->text(), QStringLiteral("Generating 详细总结..."));
}

TEST(LoadingWidgetsTest, SnackBarShowsPlainTextAndReplacesThePreviousOne) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    SnackBar::show(&window, QStringLiteral("first"));
    // Called while the first bar is still up, so the new one must take its place as the window's
    // current bar.
    SnackBar* second = SnackBar::show(&window, QStringLiteral("<i>Exception: 无效链接</i>"));
    EXPECT_EQ(SnackBar::current(&window), second);
    EXPECT_EQ(second->text(), QStringLiteral("<i>Exception: 无效链接</i>"));
    EXPECT_EQ(second->findChild<QLabel*>()->textFormat(), Qt::PlainText);
    // The window is 800 wide, so the limit of 420 comes from the bar itself and not from lack of
    // space.
    EXPECT_LE(second->width(), 420);
}

} // namespace
