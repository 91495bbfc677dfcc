/*
 * Renders the summary type selector under the dark and the light theme and measures the contrast
 * of its visible texts in the picture. The picture may be taken only after the entrance animations
 * have settled, because a half-faded text would give a false contrast.
 */
#include "app/design_system/ThemeService.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "app/widgets/EntranceWidget.h"
#include "app/widgets/SummaryTypeSelector.h"
#include "tests/support/Contrast.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <algorithm>

namespace {

// The type selector is a white box in every theme; its texts must stay readable on it.
TEST(SummaryContrastTest, TheTypeSelectorsTextsAreReadableOnItsWhiteBoxInBothThemes) {
    QWidget window;
    new LocalizationScope(&window, QLocale(QLocale::English, QLocale::UnitedStates));
    auto& application = *qobject_cast<QApplication*>(QCoreApplication::instance());
    for (Brightness brightness : {Brightness::dark, Brightness::light}) {
        ThemeService theme(application, brightness, nullptr, std::chrono::milliseconds(0));
        // Created anew in each pass, after the theme is applied, and destroyed before the window
        // that is its parent.
        SummaryTypeSelector selector(&window);
        selector.resize(420, 360);
        window.resize(440, 380);
        window.show();
        selector.show();
        // Until each option has slid in.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            const QList<EntranceWidget*> entrances = selector.findChildren<EntranceWidget*>();
            return std::all_of(entrances.begin(), entrances.end(),
                               [](EntranceWidget* entrance) { return entrance->isSettled(); });
        }));
        const QImage picture = selector.grab().toImage();
        // Taken in the middle near the top edge, where the box is expected to show with no text
        // over it.
        const QColor box = picture.pixelColor(selector.width() / 2, 6);
        EXPECT_EQ(box, QColor(Qt::white)) << int(brightness);
        const QList<QLabel*> labels = selector.findChildren<QLabel*>();
        int texts = 0;
        for (QLabel* label : labels) {
            if (label->text().isEmpty() || !label->isVisible()) {
                continue;
            }
            ++texts;
            const QRect area(label->mapTo(&selector, QPoint(0, 0)), label->size());
            // One pixel in from the label's corner serves as the background colour, on the
            // assumption that no glyph reaches there.
            const QColor behind = picture.pixelColor(area.topLeft() + QPoint(1, 1));
            // 4.5 is the WCAG AA minimum contrast ratio for normal text.
            EXPECT_GE(testsupport::inkContrast(picture, area, behind), 4.5)
                << label->text().toStdString() << " brightness " << int(brightness);
        }
        // Guards against a pass in which the loop skipped every label and so checked nothing.
        EXPECT_GE(texts, 4);
    }
}

} // namespace
