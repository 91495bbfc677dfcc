/*
 * Drives a caption row through repeated updates and checks what becomes visible: chips,
 * placeholders, the two texts and the reader. The fixture keeps one shown window at text scale 1.0
 * in US English and gives each presented caption a width of 600, so exact strings and heights can
 * be compared. The row carries state from one update to the next, such as the reader override and
 * the text selection, so the order of the present() calls inside a test matters. The table test
 * avoids that carry-over by building a new row for each case.
 */
#include "app/widgets/captions/CaptionSegmentRow.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "app/widgets/captions/BilingualCaptionReader.h"
#include "app/widgets/captions/CaptionChipLine.h"
#include "app/widgets/captions/CaptionLayout.h"
#include "app/widgets/captions/CaptionText.h"
#include "app/widgets/captions/TextScale.h"
#include "tests/app/widgets/captions/CaptionFixtures.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>

namespace {

using namespace captionfixtures;

class RowTest : public ::testing::Test {
protected:
    RowTest() {
        // Pinned because a test below compares an exact pixel height, which a different text scale
        // could change.
        TextScale::set(&window, 1.0);
        scope = new LocalizationScope(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        w = new CaptionSegmentRow(&window);
        window.resize(600, 800);
        // isVisible() is true only when the ancestors are shown too, so without this each
        // visibility check on the row's parts would be false.
        window.show();
    }
    // Applies the caption first and then asks the row for its height at 600, since that height
    // depends on the new texts. No layout manages the row here, so without the resize it would
    // keep the size of the previous caption.
    void present(const CaptionRow& caption, const CaptionRowOptions& options) {
        w->present(caption, options);
        w->resize(600, w->heightForWidth(600));
    }
    // Reports a hidden chip line as an empty list, so texts left in a line that is not shown do
    // not count as chips.
    QStringList chips() const {
        return w->chipLine()->isVisible() ? w->chipLine()->texts() : QStringList();
    }
    // Numbers the words so that they differ: longText(3) gives "word0 word1 word2", and 0 gives an
    // empty string.
    static QString longText(int words) {
        QStringList list;
        for (int i = 0; i < words; ++i) {
            list << QStringLiteral("word%1").arg(i);
        }
        return list.join(QLatin1Char(' '));
    }

    QWidget window;
    LocalizationScope* scope = nullptr;
    CaptionSegmentRow* w = nullptr;
};

// Runs each state on its own row and compares the chip list exactly, order included, so an extra
// chip fails as well as a missing one. A partial caption has two chips, speaker first.
TEST_F(RowTest, ChipsAndPlaceholdersFollowTheRowsState) {
    struct Case {
        const char* what;
        CaptionRow caption;
        CaptionRowOptions options;
        QStringList chips;
        QString placeholder; // empty: the translation itself is shown
    };
    CaptionRowOptions speaker;
    speaker.showSpeaker = true;
    CaptionRowOptions sourceChip;
    sourceChip.showSource = true;
    const CaptionRowOptions none;
    // In the braces after the text come the status, the speaker and the connection number. For
    // example, completed, 3, 1 yields "After reconnect · Speaker 3", while nullopt in the
    // speaker's place yields "Speaker unlabeled". Cases that leave these out rely on the defaults,
    // which give "Speaker 1" and no reconnect prefix.
    const Case cases[] = {
        {"settled",
         row({QStringLiteral("a"), QStringLiteral("Hello")}, QStringLiteral("你好")),
         speaker,
         {QStringLiteral("Speaker 1")},
         {}},
        {"partial",
         row({QStringLiteral("b"), QStringLiteral("Hel"), CaptionStatus::partial}),
         speaker,
         {QStringLiteral("Speaker 1"), QStringLiteral("Recognizing…")},
         QStringLiteral("Translating…")},
        {"after reconnect",
         row({QStringLiteral("c"), QStringLiteral("Hi"), CaptionStatus::completed, 3, 1},
             QStringLiteral("嗨")),
         speaker,
         {QStringLiteral("After reconnect · Speaker 3")},
         {}},
        {"no speaker",
         row({QStringLiteral("d"), QStringLiteral("Hi"), CaptionStatus::completed, std::nullopt},
             QStringLiteral("嗨")),
         speaker,
         {QStringLiteral("Speaker unlabeled")},
         {}},
        {"incomplete",
         row({QStringLiteral("e"), QStringLiteral("Cut"), CaptionStatus::incomplete}),
         none,
         {QStringLiteral("Partial")},
         QStringLiteral("Translation unavailable")},
        {"lone translation",
         loneTranslation(QStringLiteral("f"), QStringLiteral("孤立")),
         none,
         {QStringLiteral("Source association pending")},
         {}},
        {"unlabelled source",
         row({QStringLiteral("g"), QStringLiteral("Hi"), CaptionStatus::completed, 1, 0,
              QStringLiteral("line-in")},
             QStringLiteral("嗨")),
         sourceChip,
         {QStringLiteral("Source unlabeled")},
         {}},
        {"microphone",
         row({QStringLiteral("h"), QStringLiteral("Hi"), CaptionStatus::completed, 1, 0,
              QStringLiteral("microphone")},
             QStringLiteral("嗨")),
         sourceChip,
         {QStringLiteral("Microphone")},
         {}},
        {"nothing due",
         row({QStringLiteral("i"), QStringLiteral("Hi")}, QStringLiteral("嗨")),
         none,
         {},
         {}},
    };
    for (const Case& c : cases) {
        auto* fresh = new CaptionSegmentRow(&window);
        // A child added to a window that is already shown stays hidden until it is shown itself.
        fresh->show();
        // After the swap w is the new row, which present() and chips() act on, and fresh is the
        // row of the pass before, or the fixture's own in the first pass. The delete at the end of
        // the loop therefore removes the old row and leaves w valid throughout.
        std::swap(fresh, w);
        present(c.caption, c.options);
        EXPECT_EQ(chips(), c.chips) << c.what;
        if (c.placeholder.isEmpty()) {
            EXPECT_TRUE(w->translationText()->isVisible()) << c.what;
            EXPECT_FALSE(w->placeholder()->isVisible()) << c.what;
        } else {
            EXPECT_TRUE(w->placeholder()->isVisible()) << c.what;
            EXPECT_EQ(w->placeholder()->text(), c.placeholder) << c.what;
        }
        delete fresh;
    }
}

// Presents the same caption under each view, so a change of visibility can only come from the
// options. Later steps reuse the row and change just the option fields they name.
TEST_F(RowTest, TheViewChoosesTheTextsAndChineseFollowsTheLocale) {
    const CaptionRow caption =
        row({QStringLiteral("a"), QStringLiteral("Hello there")}, QStringLiteral("你好"));
    CaptionRowOptions options;
    present(caption, options);
    EXPECT_TRUE(w->translationText()->isVisible());
    EXPECT_TRUE(w->sourceText()->isVisible());
    EXPECT_EQ(w->translationText()->toPlainText(), QStringLiteral("你好"));
    EXPECT_EQ(w->sourceText()->toPlainText(), QStringLiteral("Hello there"));
    // The translation sits above the source in the bilingual view.
    EXPECT_GT(w->sourceText()->y(), w->translationText()->y());

    options.view = CaptionView::original;
    present(caption, options);
    EXPECT_FALSE(w->translationText()->isVisible());
    EXPECT_TRUE(w->sourceText()->isVisible());

    options.view = CaptionView::translation;
    present(caption, options);
    EXPECT_TRUE(w->translationText()->isVisible());
    EXPECT_FALSE(w->sourceText()->isVisible());

    // An original-only row without source text shows nothing but its due chips.
    options.view = CaptionView::original;
    present(loneTranslation(QStringLiteral("z"), QStringLiteral("孤立")), options);
    EXPECT_FALSE(w->sourceText()->isVisible());
    EXPECT_FALSE(w->translationText()->isVisible());

    scope->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // Lets queued events be delivered before the row is presented and read in the new locale.
    QCoreApplication::processEvents();
    options.view = CaptionView::bilingual;
    options.showSpeaker = true;
    present(row({QStringLiteral("p"), QStringLiteral("Hel"), CaptionStatus::partial, 2, 1}),
            options);
    EXPECT_EQ(chips(),
              (QStringList{QStringLiteral("重连后 · 说话人 2"), QStringLiteral("正在识别…")}));
    EXPECT_EQ(w->placeholder()->text(), QStringLiteral("译文处理中…"));
    // The accessible name still carries the source and the connection number, although the chips
    // checked above show no source.
    EXPECT_EQ(w->accessibleName(), QStringLiteral("说话人 2 · system · 连接代次 1"));
}

// Walks one row through the reader rule. A live tail decides from the texts at each update, a row
// that stops being the tail holds its mode as an override, and a missing height clears both. Each
// step starts from the state the step before has left.
TEST_F(RowTest, ALongLiveTailSwitchesToTheReaderAndKeepsItWhenFollowingStops) {
    CaptionRowOptions options;
    options.availableHeight = 400;
    options.liveTail = true;
    const Spoken spoken{QStringLiteral("a"), longText(8)};
    present(row(spoken, longText(120)), options);
    EXPECT_TRUE(w->readerMode());
    // Stops here if there is no reader, because the next line dereferences it.
    ASSERT_NE(w->reader(), nullptr);
    EXPECT_TRUE(w->reader()->isVisible());
    EXPECT_FALSE(w->translationText()->isVisible());
    // Standard density with the speaker chip off but no chip due: 40 + 2 × 66 = 172 minimum.
    EXPECT_EQ(w->height(), 280); // min(max(min(0.7 × 400, 420), 188), 384)

    // Following stops: the reader stays even when the texts shrink.
    options.liveTail = false;
    present(row(spoken, QStringLiteral("短")), options);
    // The override now records the mode the row had as live tail. The one-character translation
    // would not choose the reader by itself, as the next step shows with the same caption.
    EXPECT_EQ(w->readerOverride(), std::optional<bool>(true));
    EXPECT_TRUE(w->readerMode());

    // The live tail again: the automatic rule holds once more.
    options.liveTail = true;
    present(row(spoken, QStringLiteral("短")), options);
    EXPECT_FALSE(w->readerOverride().has_value());
    EXPECT_FALSE(w->readerMode());
    EXPECT_TRUE(w->translationText()->isVisible());

    // Without an available height a row never switches, and its override goes.
    options.liveTail = true;
    // Brings the reader back first, so that the update without a height has a mode to drop.
    present(row(spoken, longText(120)), options);
    options.liveTail = false;
    options.availableHeight.reset();
    present(row(spoken, longText(120)), options);
    EXPECT_FALSE(w->readerOverride().has_value());
    EXPECT_FALSE(w->readerMode());
}

// The 300 words are far more than the 120 that switch a row with twice this height, so it is the
// missing source, not the length, that keeps the reader off.
TEST_F(RowTest, AnEmptySourceNeverSwitchesToTheReader) {
    CaptionRowOptions options;
    options.availableHeight = 200;
    options.liveTail = true;
    present(loneTranslation(QStringLiteral("a"), longText(300)), options);
    EXPECT_FALSE(w->readerMode());
}

TEST_F(RowTest, AnUnchangedUpdateKeepsTheSelection) {
    CaptionRowOptions options;
    const CaptionRow caption =
        row({QStringLiteral("a"), QStringLiteral("Hello there")}, QStringLiteral("你好世界"));
    present(caption, options);
    QTextCursor cursor = w->translationText()->textCursor();
    cursor.setPosition(1);
    // Keeping the anchor at 1 and moving to 3 selects the characters at 1 and 2, which are "好世" in
    // "你好世界".
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    w->translationText()->setTextCursor(cursor);
    present(caption, options);
    // A growing translation keeps it as well.
    present(row({QStringLiteral("a"), QStringLiteral("Hello there")},
                QStringLiteral("你好世界，大家好")),
            options);
    // Checked once after both updates, so losing the selection in either one fails. The longer
    // translation only adds text at the end, so positions 1 to 3 still cover the same characters.
    EXPECT_EQ(w->translationText()->textCursor().selectedText(), QStringLiteral("好世"));
}

TEST_F(RowTest, EachRevisionLaysItsShownTextsOutOnce) {
    CaptionRowOptions options;
    options.view = CaptionView::bilingual;
    present(row({QStringLiteral("a"), QStringLiteral("Hello")}, QStringLiteral("你好")), options);
    // Attached after the first present(), so the initial layout is not counted. The spies watch
    // these particular layout objects, and the counts also rely on the row keeping its documents
    // instead of replacing them.
    QSignalSpy translationPasses(w->translationText()->document()->documentLayout(),
                                 &QAbstractTextDocumentLayout::update);
    QSignalSpy sourcePasses(w->sourceText()->document()->documentLayout(),
                            &QAbstractTextDocumentLayout::update);
    // Both texts grow, and the row grows with them at the same width.
    present(row({QStringLiteral("a"), longText(30)}, QStringLiteral("你好，") + longText(30)),
            options);
    // present() both sets the texts and resizes the row to its new height. A second pass for the
    // height alone, at the unchanged width of 600, would make this 2.
    EXPECT_EQ(translationPasses.count(), 1);
    EXPECT_EQ(sourcePasses.count(), 1);
    // A new width is a new layout.
    w->resize(400, w->heightForWidth(400));
    // The spies are not cleared, so 2 means one pass for the new texts plus one for the width of
    // 400.
    EXPECT_EQ(translationPasses.count(), 2);
    EXPECT_EQ(sourcePasses.count(), 2);
}

} // namespace
