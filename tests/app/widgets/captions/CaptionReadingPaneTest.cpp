/*
 * Tests the scrolling text pane for captions and the reader that stacks two of them, translation
 * above source. The pane tests follow one cycle: new text makes the pane jump to its newest line,
 * a scroll or selection by the user starts a review that holds the view still, and switching
 * follow off and on ends it. The reader tests check how a given height is split between the two
 * panes, what replaces the missing room when the height is too small, and that a new segment key
 * ends a review. Text styles are chosen to give line heights in whole pixels, so the expected
 * heights can be worked out by hand.
 */
#include "app/widgets/captions/CaptionReadingPane.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "app/widgets/captions/BilingualCaptionReader.h"
#include "app/widgets/captions/CaptionText.h"
#include "app/widgets/captions/TextScale.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cmath>

namespace {

const CaptionTextStyle kStyle{20, QFont::Normal, 1.4, Qt::black}; // 28 px lines

// The lines are joined without a trailing newline, so the count is exact. In kStyle twenty lines
// are 20 × 28 = 560 px, far more than the 120 px pane of the fixture.
QString manyLines(int count, const QString& word = QStringLiteral("line")) {
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines << word + QString::number(i);
    }
    return lines.join(QLatin1Char('\n'));
}

class PaneTest : public ::testing::Test {
protected:
    // The window owns the pane and deletes it. The pane is created before the window is shown, so
    // it becomes visible together with it; a child added later would need its own show().
    PaneTest() {
        TextScale::set(&window, 1.0);
        pane = new CaptionReadingPane(QStringLiteral("test-text"), &window);
        pane->setStyle(kStyle);
        pane->setGeometry(0, 0, 300, 120);
        window.resize(300, 120);
        window.show();
    }
    QScrollBar* bar() const { return pane->textView()->verticalScrollBar(); }
    // A scroll the user makes: the slider moves, then its action is reported.
    void userScrollTo(int position) {
        // Setting the bar's value directly would emit no slider action, so it could not stand for
        // a user's scroll. The position is clamped to the range of the bar.
        bar()->setSliderPosition(position);
        bar()->triggerAction(QAbstractSlider::SliderMove);
    }
    // The count runs from the creation of the pane, so a test passes 1 for its first jump and 2
    // for its second. More jumps than asked for also satisfy the wait; a test that needs an exact
    // number has to compare jumpCount itself. A failed ASSERT leaves only this helper, and the
    // test goes on.
    void waitForJump(int count) {
        ASSERT_TRUE(testsupport::waitUntil([&] { return pane->jumpCount() >= count; }));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !pane->followPending(); }));
        EXPECT_EQ(bar()->value(), bar()->maximum());
    }

    QWidget window;
    CaptionReadingPane* pane = nullptr;
};

TEST_F(PaneTest, APaneShowsWholeLinesAndTheNewestOne) {
    pane->setText(QStringLiteral("short"));
    // Fits: (120 − 8) / 28 = 4 whole lines, plus 8.
    EXPECT_EQ(pane->paneHeight(), 4 * 28 + 8);
    pane->setText(manyLines(20));
    // Too tall: the trailing whole lines that fit, plus 8; the view stands at the newest line.
    EXPECT_EQ(pane->paneHeight(), 4 * 28 + 8);
    waitForJump(1);
    EXPECT_EQ(pane->textView()->objectName(), QStringLiteral("test-text"));
    EXPECT_EQ(bar()->objectName(), QStringLiteral("test-text-scroll"));
}

TEST_F(PaneTest, ReviewStartsBeyondTwentyFourPixelsOnceAndEndsOnlyWhenTheOwnerResumes) {
    pane->setText(manyLines(20));
    waitForJump(1);
    QSignalSpy review(pane, &CaptionReadingPane::reviewStarted);
    const int bottom = bar()->maximum();
    // The limit itself still counts as being at the bottom: 24 px away starts nothing, 25 px away
    // does.
    userScrollTo(bottom - 24);
    EXPECT_FALSE(pane->reviewing());
    userScrollTo(bottom - 25);
    EXPECT_TRUE(pane->reviewing());
    // Moving on to the top and back to the bottom during a review must not report it again, hence
    // the count of 1.
    userScrollTo(0);
    userScrollTo(bottom);
    EXPECT_EQ(review.count(), 1);
    // Back at the bottom by hand: still reviewing, so new text does not move the view.
    userScrollTo(bottom - 100);
    pane->setText(manyLines(40));
    // Gives a jump that was wrongly scheduled the chance to run before the position is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar()->value(), bottom - 100);
    EXPECT_TRUE(pane->reviewing());

    // The owner resumes by switching follow off and on; this ends the review and brings the second
    // jump.
    pane->setFollow(false);
    pane->setFollow(true);
    EXPECT_FALSE(pane->reviewing());
    waitForJump(2);
}

TEST_F(PaneTest, SelectingOneCharacterStartsReview) {
    pane->setText(QStringLiteral("Selectable caption"));
    QSignalSpy review(pane, &CaptionReadingPane::reviewStarted);
    QTextCursor cursor = pane->textView()->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so the selection exists in the view only after the cursor is
    // set back.
    pane->textView()->setTextCursor(cursor);
    EXPECT_TRUE(pane->reviewing());
    EXPECT_EQ(review.count(), 1);
    // A selection made in a growing caption stays when the caption grows.
    pane->setText(QStringLiteral("Selectable caption grows"));
    EXPECT_EQ(pane->textView()->textCursor().selectedText(), QStringLiteral("S"));
}

TEST_F(PaneTest, UpdatesRightAfterAJumpShareOneDelayedJump) {
    // A long interval, so that the three updates surely fall inside it on a busy machine.
    pane->setFollowInterval(1500);
    pane->setText(manyLines(20));
    waitForJump(1);
    pane->setText(manyLines(21));
    pane->setText(manyLines(22));
    pane->setText(manyLines(23));
    EXPECT_TRUE(pane->followPending());
    EXPECT_EQ(pane->jumpCount(), 1);
    waitForJump(2);
    // Checked for equality because waitForJump accepts more: three updates, one jump.
    EXPECT_EQ(pane->jumpCount(), 2);
}

TEST_F(PaneTest, OutsideTextIsShownAsPlainText) {
    const QString markup = QStringLiteral("<b>bold</b> <img src=\"file:///etc/passwd\"> &amp;");
    pane->setText(markup);
    // Read as rich text, the tags would vanish from the plain text and &amp; would turn into a
    // single &.
    EXPECT_EQ(pane->textView()->toPlainText(), markup);
    EXPECT_TRUE(pane->textView()->toHtml().contains(QStringLiteral("&lt;b&gt;")));
}

TEST_F(PaneTest, EachNewTextIsLaidOutOnce) {
    pane->setText(QStringLiteral("A caption"));
    // The spy is created after the first text, so that layout is not counted. It listens to this
    // one layout object, and the counts hold only while the document keeps it.
    QSignalSpy passes(pane->textView()->document()->documentLayout(),
                      &QAbstractTextDocumentLayout::update);
    pane->setText(QStringLiteral("A caption that grows"));
    EXPECT_EQ(passes.count(), 1);
    pane->setText(QStringLiteral("Another caption"));
    EXPECT_EQ(passes.count(), 2);
    pane->setGeometry(0, 0, 200, 120);
    EXPECT_EQ(passes.count(), 3) << "a new width is a new layout";
}

class ReaderTest : public ::testing::Test {
protected:
    ReaderTest() {
        TextScale::set(&window, 1.0);
        reader = new BilingualCaptionReader(QStringLiteral("t"), QStringLiteral("s"), &window);
        reader->setSegmentKey(QStringLiteral("key"));
        // 22 px at 15/11: 30 px lines; 16 px at 1.4375: 23 px lines.
        reader->setStyles({22, QFont::Normal, 15.0 / 11.0, Qt::black},
                          {16, QFont::Normal, 1.4375, Qt::gray});
        window.show();
    }
    QWidget window;
    BilingualCaptionReader* reader = nullptr;
};

TEST_F(ReaderTest, TheReaderDividesItsHeightByWholeLines) {
    reader->setTexts(QStringLiteral("译文"), QStringLiteral("original"));
    // The 8 px divider and the minimum slots of 2 × 30 + 8 = 68 and 2 × 23 + 8 = 54 leave 170 of
    // the 300 px. Five whole translation lines fit in that, so the translation gets 68 + 150 = 218
    // and the source 54 + 20 = 74.
    reader->setGeometry(0, 0, 400, 300);
    EXPECT_FALSE(reader->isSmall());
    EXPECT_EQ(reader->translationSlot()->height(), 218);
    EXPECT_EQ(reader->sourceSlot()->y(), 218 + 8);
    EXPECT_TRUE(reader->sourceSlot()->isVisible());
    EXPECT_EQ(reader->translationPane()->objectName(), QStringLiteral("t:key"));

    // Two lines for each language would need 68 + 54 + 8 = 130 px, so 100 px is small and the hint
    // appears.
    reader->setGeometry(0, 0, 400, 100);
    EXPECT_TRUE(reader->isSmall());
    auto* hint = reader->findChild<QWidget*>(QStringLiteral("reader-size-hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->toolTip(), QStringLiteral("Enlarge the window to read both languages"));

    // An empty source leaves the translation alone, with all the height.
    reader->setTexts(QStringLiteral("译文"), QString());
    reader->setGeometry(0, 0, 400, 300);
    EXPECT_FALSE(reader->sourceSlot()->isVisible());
    EXPECT_EQ(reader->translationSlot()->height(), 300);
}

// The rows of `image` that hold anything but white, as a count.
int inkRows(const QImage& image) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                ++rows;
                // One pixel is enough for a row. Blank rows add nothing, so images of different
                // heights can be compared.
                break;
            }
        }
    }
    return rows;
}

// The hint sits in one line of the label style; whichever font draws its language, it asks for
// no more than that line and shows its glyphs whole in it.
TEST(ReaderHintTest, TheHintIsOneWholeLineOfTheLabelStyleInEitherLanguage) {
    const struct {
        const char* locale;
        const char* text;
    } cases[] = {
        {"en_US", "Enlarge the window to read both languages"},
        {"zh_CN", "放大窗口以同时阅读双语"},
    };
    const int line =
        static_cast<int>(std::ceil(BilingualCaptionReader::labelStyle(Qt::black).lineHeight(1.0)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        QWidget window;
        // Declared after the window, so it is destroyed before it, and set up before the reader is
        // built.
        LocalizationScope scope(&window, QLocale(QString::fromLatin1(c.locale)));
        TextScale::set(&window, 1.0);
        auto* reader =
            new BilingualCaptionReader(QStringLiteral("t"), QStringLiteral("s"), &window);
        reader->setStyles({22, QFont::Normal, 15.0 / 11.0, Qt::black},
                          {16, QFont::Normal, 1.4375, Qt::gray});
        reader->setTexts(QStringLiteral("译文"), QStringLiteral("original"));
        reader->setLabelColor(Qt::black);
        window.show();
        reader->setGeometry(0, 0, 400, 100);
        ASSERT_TRUE(reader->isSmall());
        auto* hint = reader->findChild<QWidget*>(QStringLiteral("reader-size-hint"));
        ASSERT_NE(hint, nullptr);
        ASSERT_EQ(hint->toolTip(), QString::fromUtf8(c.text));
        EXPECT_EQ(hint->height(), line);
        EXPECT_LE(hint->sizeHint().height(), hint->height());

        // As many rows of ink in the hint as in its text drawn with room around it.
        QImage shown(hint->size(), QImage::Format_RGB32);
        shown.fill(Qt::white);
        // Empty render flags leave out the window background, which would otherwise count as ink
        // in every row.
        hint->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());
        QImage free(hint->width(), line * 4, QImage::Format_RGB32);
        free.fill(Qt::white);
        {
            QPainter painter(&free);
            painter.setFont(hint->font());
            painter.setPen(Qt::black);
            // A QPointF gives the baseline. At the second of four line heights the glyphs have
            // room above and below, so nothing is cut off in the reference.
            painter.drawText(QPointF(0, line * 2), hint->toolTip());
        }
        // Guards the comparison below: if the font drew nothing, both images would have 0 rows and
        // agree.
        EXPECT_GT(inkRows(free), line / 2);
        EXPECT_EQ(inkRows(shown), inkRows(free));
    }
}

TEST_F(ReaderTest, ANewSegmentStartsFreshPanesAndReviewIsReportedUpwards) {
    reader->setTexts(manyLines(30, QStringLiteral("译文")), QStringLiteral("original"));
    reader->setGeometry(0, 0, 400, 300);
    QSignalSpy review(reader, &BilingualCaptionReader::reviewStarted);
    QTextCursor cursor = reader->translationPane()->textView()->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    reader->translationPane()->textView()->setTextCursor(cursor);
    EXPECT_EQ(review.count(), 1);
    EXPECT_TRUE(reader->translationPane()->reviewing());

    reader->setSegmentKey(QStringLiteral("next"));
    // The pane is asked for again after the key changes, not kept in a variable, since the reader
    // may have put another one in its place.
    EXPECT_FALSE(reader->translationPane()->reviewing());
    EXPECT_EQ(reader->translationPane()->objectName(), QStringLiteral("t:next"));
}

} // namespace
