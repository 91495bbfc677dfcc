/*
 * Exercises the detail pane of one history entry against a real SQLite file: building rows while
 * scrolling, the summary choice, interrupted sessions, ownership, copying, a failed load and
 * deletion. A test stores a session or a bare entry, then calls open(), which fills the two
 * providers the pane shares with the list before it builds the widget. Content arrives through the
 * event loop, so the tests poll with waitUntil() before they inspect it. To force a failure or
 * check what was stored, a test opens its own connection to the same file.
 */
#include "app/screens/history/HistoryDetailScreen.h"
#include "app/screens/history/HistorySessionView.h"
#include "app/widgets/SummaryTypeSelector.h"
#include "app/widgets/captions/CaptionSegmentRow.h"
#include "app/widgets/captions/CaptionText.h"
#include "tests/app/history/HistoryViewFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QScrollBar>

#include <SQLiteCpp/Database.h>

namespace {

using testsupport::runCoro;
using testsupport::waitUntil;

class HistoryDetailScreenTest : public HistoryViewFixture {
protected:
    // Sets the shared state first, as if the entry had been picked in the list, so the pane starts
    // from matching providers. The deletion test relies on this: it checks that both are put back.
    HistoryDetailScreen* open(const HistoryEntry& entry) {
        container.set(selectedHistoryEntryProvider, entry);
        container.set(historyContentStateProvider, HistoryContentState::detail);
        auto* screen = new HistoryDetailScreen(container, entry, &window);
        screen->resize(window.size());
        window.show();
        return screen;
    }
    // Returns null when the wait runs out. The predicate stores what it finds and the wait's own
    // result is dropped, so callers have to assert on the pointer.
    HistorySessionView* sessionView() const {
        HistorySessionView* view = nullptr;
        waitUntil(
            [&] { return (view = visible<HistorySessionView>("history-session")) != nullptr; });
        return view;
    }
    // Runs on a second connection, so the schema can change under the app's open database. The
    // connection closes on return, before the app reads again.
    void execute(const char* sql) {
        SQLite::Database writer(path.toStdString(), SQLite::OPEN_READWRITE);
        writer.exec(sql);
    }

    // Uses the fixture's database object, which exists by now because base classes are constructed
    // first.
    CaptionRepository captions{database};
};

} // namespace

TEST_F(HistoryDetailScreenTest, ALongSessionShowsItsFirstRowsAtOnceAndTheRestAsItScrolls) {
    const int sentences = 300;
    const HistoryEntry entry = testsupport::storeCaptionSession(
        captions, kHistoryUser, QStringLiteral("long"), now.toMSecsSinceEpoch(), sentences);
    open(entry);
    HistorySessionView* view = sessionView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->rowCount(), sentences);
    EXPECT_EQ(view->sessionLine(), QStringLiteral("300 full segments · Completed"));
    ASSERT_TRUE(waitUntil([&] { return view->builtRows() >= HistorySessionView::kBatch; }));
    // One more round of events lets queued work run, so a view that goes on building without being
    // scrolled is caught by the next check.
    QApplication::processEvents();
    EXPECT_LT(view->builtRows(), sentences) << "every row was built at once";
    // Reaching the end asks for more rows, and these raise the maximum, so it is read afresh on
    // each turn. The cap of 100 turns ends the loop if nothing is added; the assert after it then
    // fails.
    for (int turn = 0; turn < 100 && view->builtRows() < sentences; ++turn) {
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    ASSERT_EQ(view->builtRows(), sentences);
    const auto rows = view->findChildren<CaptionSegmentRow*>();
    ASSERT_EQ(int(rows.size()), sentences);
    const CaptionRowOptions& options = rows.front()->options();
    EXPECT_EQ(options.view, CaptionView::bilingual);
    EXPECT_EQ(options.density, CaptionDensity::standard);
    EXPECT_FALSE(options.availableHeight.has_value());
    EXPECT_FALSE(options.liveTail);
    EXPECT_TRUE(options.showSpeaker);
    EXPECT_FALSE(options.showSource);
    EXPECT_FALSE(rows.front()->readerMode());
    EXPECT_TRUE(visible("history-summary-section"));
}

// Scrolled through a long session, the detail keeps every row but only the rows in view or
// within a view's height of it hold text widgets; the rows in view show their captions.
TEST_F(HistoryDetailScreenTest, AScrolledLongSessionHoldsTextWidgetsOnlyNearTheView) {
    const int sentences = 1000;
    const HistoryEntry entry = testsupport::storeCaptionSession(
        captions, kHistoryUser, QStringLiteral("longer"), now.toMSecsSinceEpoch(), sentences);
    open(entry);
    HistorySessionView* view = sessionView();
    ASSERT_NE(view, nullptr);
    QScrollBar* bar = view->verticalScrollBar();
    // The same scroll loop as for 300 rows, with a higher cap for the longer session.
    for (int turn = 0; turn < 1000 && view->builtRows() < sentences; ++turn) {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    ASSERT_EQ(view->builtRows(), sentences);
    const auto rows = view->findChildren<CaptionSegmentRow*>();
    ASSERT_EQ(int(rows.size()), sentences);
    // A source and a translation widget in each of 1000 rows would come to 2000. The bound of 100
    // leaves room for the rows near the view and still fails if distant rows keep theirs.
    EXPECT_LT(int(view->findChildren<CaptionText*>().size()), 100);
    // Measures right after the scroll bar moves, with no events processed in between, so the view
    // has to give and take text widgets during the scroll itself.
    const auto check = [&](const char* where) {
        const int reach = view->viewport()->height();
        for (const CaptionSegmentRow* row : rows) {
            const int top = row->mapTo(view->viewport(), QPoint(0, 0)).y();
            const int bottom = top + row->height();
            // With a viewport 600 high, a row 80 high counts as near from a top just above -680 to
            // one just below 1200.
            const bool near = bottom > -reach && top < 2 * reach;
            EXPECT_EQ(row->translationText() != nullptr, near) << where << " at " << top;
            if (near && bottom > 0 && top < reach) {
                // A failed assert leaves this lambda and not the test, so the other scroll
                // positions are still checked.
                ASSERT_NE(row->sourceText(), nullptr);
                EXPECT_TRUE(row->sourceText()->isVisible()) << where << " at " << top;
                EXPECT_FALSE(row->sourceText()->toPlainText().isEmpty()) << where;
            }
        }
    };
    check("at the end");
    // The rows half way had no text widgets while the view stood at the end, so they must be given
    // new ones here.
    bar->setValue(bar->maximum() / 2);
    check("half way");
    bar->setValue(0);
    check("at the top");
}

// The choice of summary kinds takes the place of its button where the reader scrolled to: its
// top and its focused choice are in view, and the detail does not jump back to the first
// caption.
TEST_F(HistoryDetailScreenTest, TheSummaryChoiceOpensInViewAndTakesTheFocus) {
    const int sentences = 30;
    const HistoryEntry entry = testsupport::storeCaptionSession(
        captions, kHistoryUser, QStringLiteral("choice"), now.toMSecsSinceEpoch(), sentences);
    open(entry);
    window.activateWindow();
    // Qt reports a focus widget only for an active window; without this wait the focus check below
    // could find none.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    HistorySessionView* view = sessionView();
    ASSERT_NE(view, nullptr);
    for (int turn = 0; turn < 100 && view->builtRows() < sentences; ++turn) {
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    auto* generate = view->findChild<QPushButton*>(QStringLiteral("summary-generate"));
    ASSERT_NE(generate, nullptr);
    ASSERT_TRUE(generate->isEnabled());
    view->ensureWidgetVisible(generate);
    QApplication::processEvents();
    const int scrolled = view->verticalScrollBar()->value();
    // At 0 the lower bound in the last check would be 0 as well, and a jump to the top would pass.
    ASSERT_GT(scrolled, 0);

    QTest::mouseClick(generate, Qt::LeftButton);
    auto* selector = view->findChild<SummaryTypeSelector*>();
    ASSERT_NE(selector, nullptr);
    // Nothing waits after the click: the choice must exist and hold the focus once mouseClick()
    // returns.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && selector->isAncestorOf(focused))
        << (focused ? focused->metaObject()->className() : "nothing has focus");
    const auto inView = [&](QWidget* widget) {
        const QRect shown(widget->mapTo(view->viewport(), QPoint()), widget->size());
        return view->viewport()->rect().contains(shown);
    };
    EXPECT_TRUE(waitUntil([&] { return inView(focused); }, 2s))
        << "scrolled to " << view->verticalScrollBar()->value();
    EXPECT_GE(selector->mapTo(view->viewport(), QPoint()).y(), 0) << "its top went out of view";
    // Swapping the button for the choice changes the layout, so half the old position is accepted:
    // from 800, a value of 400 passes and 0 fails.
    EXPECT_GE(view->verticalScrollBar()->value(), scrolled / 2) << "jumped back up";
}

TEST_F(HistoryDetailScreenTest, AnInterruptedSessionIsPartialAndSaysSo) {
    // The two extra arguments replace the defaults used elsewhere, and the session line then reads
    // Partial with a recovery note where others read Completed.
    const HistoryEntry entry = testsupport::storeCaptionSession(
        captions, kHistoryUser, QStringLiteral("cut"), now.toMSecsSinceEpoch(), 3,
        QStringLiteral("interrupted"), false);
    open(entry);
    HistorySessionView* view = sessionView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->sessionLine(),
              QStringLiteral("3 full segments · Partial · Recovered after interruption; end time "
                             "unconfirmed"));
}

TEST_F(HistoryDetailScreenTest, OnlyTheOwnerSeesTheEntry) {
    const HistoryEntry entry = addEntry(local(2026, 3, 18, 9), QStringLiteral("private words"));
    open(entry);
    ASSERT_TRUE(waitUntil([&] { return visible("history-legacy") != nullptr; }));
    EXPECT_FALSE(visible("history-detail-foreign"));

    // The account changes under the open pane, which must swap its content for the notice without
    // being built again.
    ASSERT_TRUE(runCoro(notifier->logout()));
    signIn(QStringLiteral("bo@example.test"), QStringLiteral("bo-password"));
    auto* foreign = visible<QLabel>("history-detail-foreign");
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->text(), QStringLiteral("This history belongs to another account."));
    EXPECT_FALSE(visible("history-legacy"));
    EXPECT_FALSE(visible("history-detail-back"));
    // The captions provider is keyed by entry and user. Had the pane asked for this entry's
    // captions under the second account, that key would exist.
    EXPECT_FALSE(container.exists(captionHistoryProvider({entry.id, kOtherHistoryUser})));
}

TEST_F(HistoryDetailScreenTest, AnEntryWithoutSegmentsShowsItsTextsAndCopiesThemExactly) {
    // addEntry() stores no caption session, so the pane has just the entry's own two texts to
    // show.
    const HistoryEntry entry = addEntry(local(2026, 3, 18, 9), QStringLiteral("<i>hello</i>"));
    HistoryDetailScreen* screen = open(entry);
    ASSERT_TRUE(waitUntil([&] { return visible("history-legacy") != nullptr; }));
    auto* original = visible<QLabel>("history-legacy-original");
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->text(), QStringLiteral("<i>hello</i>"));
    // Left to detect the format itself, a QLabel would render the tags as italics and drop them
    // from view.
    EXPECT_EQ(original->textFormat(), Qt::PlainText);
    EXPECT_EQ(find<QLabel>("history-detail-line")->text(),
              QStringLiteral("2026-03-18 09:00 · EN → ZH"));

    click(find("history-detail-copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Original\n<i>hello</i>\n\nTranslation\n译文 <i>hello</i>"));
    (void)screen;
}

TEST_F(HistoryDetailScreenTest, SegmentsThatCannotLoadKeepTheTextAndRetryThatEntry) {
    const HistoryEntry entry = testsupport::storeCaptionSession(
        captions, kHistoryUser, QStringLiteral("broken"), now.toMSecsSinceEpoch(), 5);
    // With the segments table renamed, the caption query fails while the entry still reads, which
    // leaves the pane a text to fall back on.
    execute("ALTER TABLE caption_segments RENAME TO caption_segments_away");
    open(entry);
    ASSERT_TRUE(waitUntil([&] { return visible("history-detail-failed") != nullptr; }));
    EXPECT_TRUE(visible("history-legacy"));

    execute("ALTER TABLE caption_segments_away RENAME TO caption_segments");
    // The same screen retries, so a failure remembered from the first load would show here.
    click(visible("history-detail-retry"));
    HistorySessionView* view = sessionView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->rowCount(), 5);
}

TEST_F(HistoryDetailScreenTest, DeletingAsksFirstAndReturnsToTheList) {
    const HistoryEntry entry = testsupport::storeCaptionSession(
        captions, kHistoryUser, QStringLiteral("doomed"), now.toMSecsSinceEpoch(), 4);
    // Waits for the list's own load, so the count after Cancel is compared with a list known to
    // hold the entry.
    ASSERT_TRUE(waitUntil([&] { return history().state().entries.size() == 1; }));
    open(entry);
    ASSERT_NE(sessionView(), nullptr);

    click(find("history-detail-delete"));
    ASSERT_TRUE(answer("history-delete-dialog", "history-delete-cancel"));
    // Gives a deletion started in spite of Cancel a chance to show.
    QApplication::processEvents();
    EXPECT_EQ(history().state().entries.size(), 1u);

    click(find("history-detail-delete"));
    ASSERT_TRUE(answer("history-delete-dialog", "history-delete-confirm"));
    // The checks that follow do not wait: once the content state is list, the selection must be
    // cleared and the entry gone from the notifier.
    ASSERT_TRUE(waitUntil(
        [&] { return container.read(historyContentStateProvider) == HistoryContentState::list; }));
    EXPECT_FALSE(container.read(selectedHistoryEntryProvider).has_value());
    EXPECT_TRUE(history().state().entries.empty());
    SQLite::Database reader(path.toStdString());
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM caption_segments").getInt(), 0);
    EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM history_entries").getInt(), 0);
}
