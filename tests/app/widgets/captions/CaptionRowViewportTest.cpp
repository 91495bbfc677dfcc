/*
 * Tests that a long column of caption rows keeps text widgets only for rows in or near the visible
 * part, and that nobody can tell from the outside. A viewport watcher on the scroll area tells the
 * rows where the view is; rows take their texts as it comes close and give them up as it leaves,
 * unless a selection lives in them. This works only if a row without texts reports the same height
 * as one with them, so other tests compare measured heights with those of real text widgets. The
 * last one counts how often a growing caption is measured apart from its widgets.
 */
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "app/widgets/captions/CaptionDisplay.h"
#include "app/widgets/captions/CaptionMetrics.h"
#include "app/widgets/captions/CaptionSegmentRow.h"
#include "app/widgets/captions/CaptionText.h"
#include "app/widgets/captions/CaptionViewportWatcher.h"
#include "app/widgets/captions/TextScale.h"
#include "tests/app/widgets/captions/CaptionFixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <vector>

namespace {

using namespace captionfixtures;

const QString kLongEnglish = QStringLiteral(
    "So the plan for the next quarter is to ship the smaller build first, then measure how "
    "people actually use it before anything else gets added on top of it");
const QString kLongChinese =
    QStringLiteral("下个季度的计划是先发布较小的版本，然后在添加任何其他内容之前，"
                   "先衡量人们实际如何使用它，再决定下一步");

// The field what names the case in failure messages; the other two are the texts of one row.
struct Wording {
    const char* what;
    QString source;
    QString translated;
};

// Uses the two long strings above, so it has to stay below them: globals of one file are
// initialised in the order they are written. The unbroken case has 136 letters without a space,
// which forces a break inside a word.
const Wording kWordings[] = {
    {"short", QStringLiteral("Hi"), QStringLiteral("嗨")},
    {"long", kLongEnglish, kLongChinese},
    {"mixed", QStringLiteral("Version 2.0 ships with 中文 support and emoji 🎉 too"),
     QStringLiteral("2.0 版本带有 English 支持和表情 🎉")},
    {"unbroken", QStringLiteral("supercalifragilisticexpialidocious").repeated(4),
     QStringLiteral("一").repeated(90)},
    {"two paragraphs", QStringLiteral("First line\nsecond line"), QStringLiteral("第一行\n第二行")},
};

// A scrolling column of caption rows whose texts come and go with the view.
class RowViewportTest : public ::testing::Test {
protected:
    // Everything made here with new ends up under the window, which deletes it, so the raw
    // pointers of the fixture own nothing. The column is resizable inside the area and follows the
    // width of the viewport, so resizing the window lays the rows out again.
    RowViewportTest() {
        TextScale::set(&window, 1.0);
        scope = new LocalizationScope(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea;
        area->setWidgetResizable(true);
        layout->addWidget(area);
        column = new QWidget;
        rowsLayout = new QVBoxLayout(column);
        rowsLayout->setSpacing(8);
        area->setWidget(column);
        watcher = new CaptionViewportWatcher(area);
        window.resize(600, 300);
        window.show();
    }
    // The id depends on n alone, so presenting the same n with a tail is the same caption grown
    // longer, not another one.
    static CaptionRow caption(int n, const QString& tail = {}) {
        return row({QStringLiteral("s-%1").arg(n), QStringLiteral("Sentence %1").arg(n) + tail},
                   QStringLiteral("句子 %1").arg(n) + tail);
    }
    void fill(int count) {
        for (int n = 0; n < count; ++n) {
            auto* widget = new CaptionSegmentRow(column);
            // Set before the caption is presented, because a row without a watcher takes its texts
            // at once, wherever it lies.
            widget->setViewportWatcher(watcher);
            widget->present(caption(n), {});
            rowsLayout->addWidget(widget);
            rows.push_back(widget);
        }
        settle();
    }
    static void settle() {
        // Handling one round of layout events can post new ones, so a single pass may leave rows
        // unplaced.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    QScrollBar* bar() const { return area->verticalScrollBar(); }
    // In the viewport, or within one viewport height above or below it.
    bool nearView(const CaptionSegmentRow* widget) const {
        // Measured from the top of the viewport, so rows above it are negative. With a 300 px
        // viewport a 50 px row is near at -349 but not at -350, and near at 599 but not at 600.
        const int top = widget->mapTo(area->viewport(), QPoint(0, 0)).y();
        const int height = area->viewport()->height();
        return top + widget->height() > -height && top < 2 * height;
    }
    bool inView(const CaptionSegmentRow* widget) const {
        const int top = widget->mapTo(area->viewport(), QPoint(0, 0)).y();
        return top + widget->height() > 0 && top < area->viewport()->height();
    }
    // Every row holds its texts exactly when it is near the view.
    void expectTextsOnlyNearTheView(const char* where) const {
        int holding = 0;
        for (std::size_t n = 0; n < rows.size(); ++n) {
            const bool holds = rows[n]->translationText() != nullptr;
            // Both texts come and go together; a row holding just one of them fails here.
            EXPECT_EQ(holds, rows[n]->sourceText() != nullptr) << where << " row " << n;
            EXPECT_EQ(holds, nearView(rows[n])) << where << " row " << n;
            holding += holds ? 1 : 0;
        }
        // Keeps the check from passing for nothing: some rows must hold texts, and fewer than half
        // may. With 150 rows the limit is below 75.
        EXPECT_GT(holding, 0) << where;
        EXPECT_LT(holding, int(rows.size()) / 2) << where;
    }
    // Rows in view show their own caption in place.
    void expectShownRowsComplete(const char* where) const {
        for (std::size_t n = 0; n < rows.size(); ++n) {
            if (!inView(rows[n])) {
                continue;
            }
            const CaptionText* text = rows[n]->translationText();
            ASSERT_NE(text, nullptr) << where << " row " << n;
            EXPECT_TRUE(text->isVisible()) << where << " row " << n;
            // Expects the captions as fill made them, without a tail, so this helper does not fit
            // after a row in view has grown.
            EXPECT_EQ(text->toPlainText(), QStringLiteral("句子 %1").arg(n)) << where;
            EXPECT_EQ(rows[n]->sourceText()->toPlainText(), QStringLiteral("Sentence %1").arg(n))
                << where;
            EXPECT_GT(text->height(), 0) << where << " row " << n;
        }
    }

    QWidget window;
    LocalizationScope* scope = nullptr;
    QScrollArea* area = nullptr;
    QWidget* column = nullptr;
    QVBoxLayout* rowsLayout = nullptr;
    CaptionViewportWatcher* watcher = nullptr;
    std::vector<CaptionSegmentRow*> rows;
};

TEST_F(RowViewportTest, OnlyRowsNearTheViewHoldTextWidgetsAndScrollingBringsThem) {
    fill(150);
    // Makes sure the column is long enough for most rows to lie outside the view, or the checks
    // would prove little.
    ASSERT_GT(bar()->maximum(), 10 * area->viewport()->height());
    expectTextsOnlyNearTheView("at the top");
    expectShownRowsComplete("at the top");
    // Each jump is checked before the event loop runs: the rows are ready before a paint.
    for (const int value : {bar()->maximum() / 2, bar()->maximum(), bar()->maximum() / 3, 0}) {
        bar()->setValue(value);
        expectTextsOnlyNearTheView("after a jump");
        expectShownRowsComplete("after a jump");
    }
    // A taller viewport reaches further.
    window.resize(600, 700);
    settle();
    expectTextsOnlyNearTheView("taller");
    expectShownRowsComplete("taller");
}

TEST_F(RowViewportTest, ASelectionSurvivesScrollingAwayAndBack) {
    fill(150);
    CaptionSegmentRow* first = rows.front();
    ASSERT_NE(first->translationText(), nullptr);
    CaptionText* selected = first->translationText();
    QTextCursor cursor = selected->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    selected->setTextCursor(cursor);

    bar()->setValue(bar()->maximum());
    ASSERT_FALSE(nearView(first));
    // The same widget, not a new one with equal text: the selection lives in its cursor and would
    // go with it.
    EXPECT_EQ(first->translationText(), selected);
    EXPECT_EQ(rows[1]->translationText(), nullptr) << "an unselected row kept its texts";
    // The caption grows while away: the selection stays where it was.
    first->present(caption(0, QStringLiteral(" and more")), {});
    bar()->setValue(0);
    EXPECT_EQ(first->translationText(), selected);
    EXPECT_EQ(selected->toPlainText(), QStringLiteral("句子 0 and more"));
    EXPECT_EQ(selected->textCursor().selectedText(), QStringLiteral("句子"));

    // Without the selection the row lets its texts go the next time it is away.
    cursor.clearSelection();
    // Changing the copy of the cursor is not enough; the widget keeps its selection until the
    // cursor is set back.
    selected->setTextCursor(cursor);
    bar()->setValue(bar()->maximum());
    // From here on selected may point to a deleted widget and must not be used.
    EXPECT_EQ(first->translationText(), nullptr);
}

// A row shown before the layout places it lies at its default place, the top of the column,
// whatever it will be: it takes its texts only once placed near the view.
TEST_F(RowViewportTest, ARowTakesItsTextsOnlyOncePlaced) {
    fill(150);
    // With the view at the top, the default place of a new child is in view. A row that trusted
    // its position before the layout ran would take its texts here.
    ASSERT_EQ(bar()->value(), 0);
    auto* late = new CaptionSegmentRow(column);
    late->setViewportWatcher(watcher);
    late->present(caption(150), {});
    // A child created under a window that is already visible stays hidden until it is shown.
    late->show();
    EXPECT_EQ(late->translationText(), nullptr);
    rowsLayout->addWidget(late);
    settle();
    ASSERT_FALSE(nearView(late));
    EXPECT_EQ(late->translationText(), nullptr);
    bar()->setValue(bar()->maximum());
    ASSERT_NE(late->translationText(), nullptr);
    EXPECT_EQ(late->translationText()->toPlainText(), QStringLiteral("句子 150"));
}

TEST_F(RowViewportTest, ARowMeasuresTheSameWithAndWithoutItsTexts) {
    struct Setting {
        CaptionDensity density;
        double scale;
    };
    const Setting settings[] = {{CaptionDensity::compact, 1.0},
                                {CaptionDensity::standard, 1.25},
                                {CaptionDensity::comfortable, 1.5},
                                {CaptionDensity::standard, 2.0}};
    for (const Setting& setting : settings) {
        // Both rows below are created under the window after this, so they measure at the same
        // scale.
        TextScale::set(&window, setting.scale);
        CaptionRowOptions options;
        options.density = setting.density;
        options.showSpeaker = true;
        for (const Wording& wording : kWordings) {
            const CaptionRow wanted =
                row({QStringLiteral("w"), wording.source}, wording.translated);
            // Holds its texts, wrapped at its width before the caption it is measured with.
            auto* shown = new CaptionSegmentRow(&window);
            // Starts with one-letter texts so that the real caption arrives as a change to widgets
            // already wrapped at 480 px, as happens with live captions.
            shown->present(row({QStringLiteral("w"), QStringLiteral("x")}, QStringLiteral("y")),
                           options);
            shown->setGeometry(0, 0, 480, shown->heightForWidth(480));
            shown->present(wanted, options);
            // Watched but never placed: it holds no texts.
            auto* bare = new CaptionSegmentRow(&window);
            bare->setViewportWatcher(watcher);
            bare->present(wanted, options);
            ASSERT_NE(shown->translationText(), nullptr);
            ASSERT_EQ(bare->translationText(), nullptr);
            EXPECT_EQ(shown->heightForWidth(480), bare->heightForWidth(480))
                << wording.what << " at scale " << setting.scale;
            // Removes the pair before the next case, so that the 20 pairs do not pile up in the
            // window. If an ASSERT leaves early, the window deletes them.
            delete shown;
            delete bare;
        }
    }
}

TEST_F(RowViewportTest, TheShownTextAndItsMeasureAgree) {
    const OrvantaTokens tokens = OrvantaTokens::of(&window);
    for (const CaptionDensity density :
         {CaptionDensity::compact, CaptionDensity::standard, CaptionDensity::comfortable}) {
        for (const double scale : {1.0, 1.3, 2.0}) {
            // From a width that holds only a few characters to one where the short texts need a
            // single line. With the densities, scales and wordings this makes 270 comparisons.
            for (const int width : {90, 333, 788}) {
                for (const Wording& wording : kWordings) {
                    const std::pair<QString, CaptionTextStyle> texts[] = {
                        {wording.source, CaptionDisplay::sourceStyle(density, tokens)},
                        {wording.translated, CaptionDisplay::translationStyle(density, tokens)},
                    };
                    for (const auto& [text, style] : texts) {
                        // On the stack despite its parent: it is destroyed at the end of each
                        // round, before the window, and takes itself off the window's list of
                        // children.
                        CaptionText shown(&window);
                        shown.setStyle(style, scale);
                        shown.setCaption(text);
                        shown.setWrapWidth(width);
                        // Compares fractions of a pixel, not rounded heights, since small
                        // differences could add up over a long column.
                        EXPECT_DOUBLE_EQ(shown.layoutHeight(width),
                                         CaptionMetrics::textHeight(text, style, scale, width))
                            << wording.what << " " << text.toStdString() << " at " << width
                            << " scale " << scale;
                    }
                }
            }
        }
    }
}

TEST_F(RowViewportTest, ARevisionOfTheNewestRowShapesItsTextsOnce) {
    auto* newest = new CaptionSegmentRow(&window);
    CaptionRowOptions options;
    options.availableHeight = 4000;
    options.liveTail = true;
    newest->present(row({QStringLiteral("n"), QStringLiteral("So the")}, QStringLiteral("所以")),
                    options);
    // Gives the texts their width of 520 px, the same width the loop asks about, so the widgets
    // themselves can answer.
    newest->setGeometry(0, 0, 520, newest->heightForWidth(520));
    newest->show();
    // Taken after the first caption is laid out, so only the six revisions of the loop can raise
    // it.
    const int before = newest->separateShapings();
    QString source = QStringLiteral("So the");
    QString translated = QStringLiteral("所以");
    for (int revision = 2; revision < 8; ++revision) {
        source += QStringLiteral(" plan for the next quarter");
        translated += QStringLiteral("下个季度的计划");
        newest->present(row({QStringLiteral("n"), source, CaptionStatus::partial, 1, 0,
                             QStringLiteral("system"), revision},
                            translated),
                        options);
        newest->setGeometry(0, 0, 520, newest->heightForWidth(520));
    }
    // The count is about texts shown in the row itself, so the caption must not have outgrown it
    // and moved to the reader.
    ASSERT_FALSE(newest->readerMode());
    EXPECT_EQ(newest->separateShapings(), before);
    // A width the texts are not wrapped at is measured apart.
    newest->heightForWidth(300);
    // One shaping for the source and one for the translation.
    EXPECT_EQ(newest->separateShapings(), before + 2);
}

} // namespace
