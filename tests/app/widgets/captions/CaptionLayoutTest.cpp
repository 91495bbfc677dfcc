#include "app/widgets/captions/CaptionLayout.h"
#include "app/widgets/session/SpeakerColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using CaptionLayout::readerSlots;

TEST(CaptionReaderSlots, WholeTranslationLinesGoToTheTranslationAndTheHintComesWhenSmall) {
    struct Case {
        double available;
        bool both;
        bool small;
        double hint, translation, source;
    };
    // T = 30, S = 23, label line 14, labels off.
    const Case cases[] = {
        // Roomy: the minimum slots are 68 and 54; the 170 left are five whole translation lines.
        {300, true, false, 0, 218, 74},
        // Too small for two lines each: the hint, then one line each plus the remainder.
        {100, true, true, 14, 38, 40},
        // Not even one line each: the translation takes 60 % of what is left.
        {50, true, true, 14, 16.8, 11.2},
        // No source pane: the translation takes it all.
        {100, false, false, 0, 100, 0},
        {0, true, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto slots = readerSlots(c.available, 30, 23, 14, false, c.both);
        EXPECT_EQ(slots.small, c.small) << c.available;
        EXPECT_DOUBLE_EQ(slots.hint, c.hint) << c.available;
        EXPECT_NEAR(slots.translation, c.translation, 1e-9) << c.available;
        EXPECT_NEAR(slots.source, c.source, 1e-9) << c.available;
        EXPECT_LE(slots.hint + slots.translation + slots.divider + slots.source,
                  c.available + 1e-9);
    }
}

TEST(CaptionReaderSlots, LabelsTakeALineAboveEachPane) {
    // Needed: 2 × (30 + 23 + 14) + 8 + 16 = 158.
    EXPECT_FALSE(readerSlots(158, 30, 23, 14, true, true).small);
    EXPECT_TRUE(readerSlots(157, 30, 23, 14, true, true).small);
}

TEST(CaptionReaderSlots, LinesWithoutMetricsNeverDivideByZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double line : {0.0, -4.0, nan}) {
        const auto slots = readerSlots(200, line, line, line, true, true);
        for (double value : {slots.hint, slots.translation, slots.divider, slots.source}) {
            EXPECT_TRUE(std::isfinite(value));
            EXPECT_GE(value, 0);
        }
        EXPECT_TRUE(std::isfinite(CaptionLayout::paneHeight(200, 100, {0, 50}, line)));
    }
    EXPECT_EQ(CaptionLayout::paneHeight(nan, nan, {0}, 28), 0);
}

TEST(CaptionPaneHeight, ShowsWholeLinesAndNeverACutLineAtTheTop) {
    const std::vector<double> fiveLines{0, 28, 56, 84, 112};
    // A short text: a whole number of lines plus 8.
    EXPECT_EQ(CaptionLayout::paneHeight(200, 56, {0, 28}, 28), 6 * 28 + 8);
    // A taller text: the trailing lines that fit (three of five), plus 8.
    EXPECT_EQ(CaptionLayout::paneHeight(100, 140, fiveLines, 28), 3 * 28 + 8);
    EXPECT_EQ(CaptionLayout::paneHeight(92, 140, fiveLines, 28), 3 * 28 + 8);
    EXPECT_EQ(CaptionLayout::paneHeight(91.9, 140, fiveLines, 28), 2 * 28 + 8);
    // Not even the last line fits: the whole height.
    EXPECT_EQ(CaptionLayout::paneHeight(20, 140, fiveLines, 28), 20);
    // No lines at all: the whole height.
    EXPECT_EQ(CaptionLayout::paneHeight(70, 0, {}, 28), 70);
}

TEST(CaptionRowReader, TheRowSwitchesWhenItsTextsOutgrowIt) {
    CaptionLayout::RowMeasure m;
    m.availableHeight = 1000;
    m.sourceEmpty = false;
    m.translationLine = 28;
    m.sourceLine = 22;
    m.sourceHeight = 22;
    m.translationHeight = 6 * 28;
    EXPECT_FALSE(CaptionLayout::rowNeedsReader(m));
    m.translationHeight = 6 * 28 + 1;
    EXPECT_TRUE(CaptionLayout::rowNeedsReader(m));

    m.translationHeight = 28;
    m.sourceHeight = 4 * 22 + 1;
    EXPECT_TRUE(CaptionLayout::rowNeedsReader(m));
    m.sourceHeight = 22;
    m.availableHeight = 100; // 28 + 22 + 60 > 70
    EXPECT_TRUE(CaptionLayout::rowNeedsReader(m));

    m.translationHeight = 100 * 28;
    m.sourceEmpty = true;
    EXPECT_FALSE(CaptionLayout::rowNeedsReader(m));
    m.sourceEmpty = false;
    m.bilingual = false;
    EXPECT_FALSE(CaptionLayout::rowNeedsReader(m));
    m.bilingual = true;
    m.availableHeight.reset();
    EXPECT_FALSE(CaptionLayout::rowNeedsReader(m));
}

TEST(CaptionRowReader, ReaderHeightsFollowTheAvailableHeight) {
    // Standard density with the chip line: 40 + 22 + 2 × (28 + 22 + 16) = 194.
    const double standard = CaptionLayout::rowMinimumHeight(true, 28, 22, 16);
    EXPECT_EQ(standard, 194);
    EXPECT_EQ(CaptionLayout::rowReaderHeight(1000, standard), 420);
    EXPECT_EQ(CaptionLayout::rowReaderHeight(300, standard), 210);
    // Comfortable: 40 + 22 + 2 × (38 + 28 + 16) = 226, so 242; never above 300 − 16.
    const double comfortable = CaptionLayout::rowMinimumHeight(true, 38, 28, 16);
    EXPECT_EQ(CaptionLayout::rowReaderHeight(300, comfortable), 242);
    EXPECT_EQ(CaptionLayout::rowReaderHeight(250, comfortable), 234);
    EXPECT_EQ(CaptionLayout::rowReaderHeight(10, comfortable), 0);
}

TEST(SpeakerColour, SixColoursPerThemeByDistanceFromSpeakerOne) {
    const auto dark = [](std::optional<qint64> id) { return speakerColor(id, Brightness::dark); };
    const auto light = [](std::optional<qint64> id) { return speakerColor(id, Brightness::light); };
    EXPECT_EQ(dark(1).rgba(), 0xFF7AAFFFu);
    EXPECT_EQ(dark(7).rgba(), 0xFF7AAFFFu);
    EXPECT_EQ(dark(0).rgba(), 0xFF5FD3B0u);
    EXPECT_EQ(dark(2).rgba(), 0xFF5FD3B0u);
    EXPECT_EQ(light(1).rgba(), 0xFF2563EBu);
    EXPECT_EQ(light(6).rgba(), 0xFF0B84A5u);
    EXPECT_EQ(dark(std::nullopt).rgba(), 0xFF7D8490u);
    EXPECT_EQ(light(std::nullopt).rgba(), 0xFF8C929Cu);
    // Stored ids at the ends of the range: |id − 1| is 2^63 + 1 and 2^63 − 2.
    const qint64 smallest = std::numeric_limits<qint64>::min();
    const qint64 largest = std::numeric_limits<qint64>::max();
    EXPECT_EQ(dark(smallest).rgba(), 0xFFC79BFFu); // (2^63 + 1) mod 6 = 3
    EXPECT_EQ(dark(largest).rgba(), 0xFF7AAFFFu);  // (2^63 − 2) mod 6 = 0
}

} // namespace
