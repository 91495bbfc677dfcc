/*
 * Checks the live caption reader from its pure text functions up to the laid-out widget. Most
 * tests follow one path: captions are applied to the fixture's reducer, the reader is told through
 * setSession() or refresh(), the event loop turns until the layout is settled, and rows, status
 * and footer are read back. Several tests watch costs instead of texts, counting frames, layout
 * requests, changed widgets or log lines through event filters and a log capture. The reader does
 * not see a change to the reducer or the state by itself, so each change needs one of those two
 * calls before a check.
 */
#include "app/screens/home/live/LiveCaptionReader.h"
#include "app/core/AppLogging.h"
#include "app/core/CaptionReducer.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "app/screens/home/live/CaptionListView.h"
#include "app/screens/home/live/LiveReaderHeader.h"
#include "app/screens/home/live/LiveReaderTexts.h"
#include "app/screens/home/live/LiveTranscriptionView.h"
#include "app/screens/home/session/SessionConfigurationPanel.h"
#include "app/widgets/captions/BilingualCaptionReader.h"
#include "app/widgets/captions/CaptionChipLine.h"
#include "app/widgets/captions/CaptionReadingPane.h"
#include "app/widgets/captions/CaptionSegmentRow.h"
#include "app/widgets/captions/CaptionText.h"
#include "app/widgets/captions/TextScale.h"
#include "app/widgets/session/SessionStatusPill.h"
#include "tests/app/widgets/captions/CaptionFixtures.h"
#include "tests/support/CoroTest.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

using namespace captionfixtures;

// The flag at the end of each call picks Chinese. Hours are not wrapped or cut to two digits:
// 360000 seconds are 100 hours and give "100:00:00".
TEST(LiveReaderTexts, DurationsCountsAndSaveStates) {
    EXPECT_EQ(LiveReaderTexts::formatDuration(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(LiveReaderTexts::formatDuration(65), QStringLiteral("00:01:05"));
    EXPECT_EQ(LiveReaderTexts::formatDuration(360000), QStringLiteral("100:00:00"));

    EXPECT_EQ(LiveReaderTexts::rowCount(1, 1, false), QStringLiteral("1 segment"));
    EXPECT_EQ(LiveReaderTexts::rowCount(2, 2, false), QStringLiteral("2 segments"));
    EXPECT_EQ(LiveReaderTexts::rowCount(1, 1, true), QStringLiteral("1 段"));
    // The plain count appears when shown and total rows agree; once they differ, as with 150 of
    // 151, both numbers are given. The tool tip gives both in either case.
    EXPECT_EQ(LiveReaderTexts::rowCount(150, 151, false),
              QStringLiteral("150/151 segments visible"));
    EXPECT_EQ(LiveReaderTexts::rowCount(150, 151, true), QStringLiteral("150/151 段可见"));
    EXPECT_EQ(LiveReaderTexts::rowCountTooltip(2, 2, false),
              QStringLiteral("2/2 segments visible"));

    // The flags pile up on one state, so each step also shows precedence: an active session
    // outranks a running save, and a journal write error outranks both.
    LiveSessionState state;
    EXPECT_EQ(LiveReaderTexts::saveState(state, false).text,
              QStringLiteral("Saved to local history"));
    state.historySaving = true;
    EXPECT_EQ(LiveReaderTexts::saveState(state, false).text, QStringLiteral("Saving…"));
    state.realtimeActive = true;
    EXPECT_EQ(LiveReaderTexts::saveState(state, false).text,
              QStringLiteral("Saving on this device"));
    state.journalWriteError = true;
    EXPECT_EQ(LiveReaderTexts::saveState(state, false).text, QStringLiteral("Save failed"));
    EXPECT_TRUE(LiveReaderTexts::saveState(state, true).failed);
}

// Each state carries flags that a later state would match too, so the expected label proves the
// order of the checks and not just the wording.
TEST(LiveReaderTexts, TheFirstMatchingStateNamesThePill) {
    struct Case {
        const char* what;
        LiveSessionState state;
        bool hasCaptions;
        bool partial;
        QString label;
        SessionTone tone;
        std::optional<QString> detail;
    };
    LiveSessionState starting;
    // Starting is also busy and active, as stopping is; the starting flag alone separates the two
    // labels.
    starting.busy = starting.starting = true;
    starting.realtimeActive = true;
    LiveSessionState stopping;
    stopping.busy = true;
    stopping.realtimeActive = true;
    LiveSessionState live;
    live.recording = true;
    live.elapsedSeconds = 65;
    // The failed save is set on purpose: while recording, the pill still says "Live" and keeps the
    // failure for afterwards.
    live.historySaveFailed = true;
    LiveSessionState failed;
    failed.historySaveFailed = true;
    const LiveSessionState idle;
    // The rows run from the strongest state to the weakest. "Ready" reuses the failed state
    // without captions, which shows that nothing counts as ended or failed until there is a
    // caption to keep.
    const Case cases[] = {
        {"starting", starting, true, true, QStringLiteral("Connecting…"), SessionTone::busy, {}},
        {"stopping",
         stopping,
         true,
         true,
         QStringLiteral("Finishing captions…"),
         SessionTone::busy,
         {}},
        {"live", live, true, true, QStringLiteral("Live"), SessionTone::live,
         QStringLiteral("00:01:05")},
        {"save failed",
         failed,
         true,
         true,
         QStringLiteral("Save failed · Captions retained"),
         SessionTone::error,
         {}},
        {"partial", idle, true, true, QStringLiteral("Ended · Partial"), SessionTone::warning, {}},
        {"saved", idle, true, false, QStringLiteral("Ended · Saved"), SessionTone::success, {}},
        {"ready", failed, false, true, QStringLiteral("Ready"), SessionTone::neutral, {}},
    };
    for (const Case& c : cases) {
        // Only the live case expects a detail, the elapsed time; the others must return an empty
        // optional, not an empty string.
        const auto pill = LiveReaderTexts::pill(c.state, c.hasCaptions, c.partial, false);
        EXPECT_EQ(pill.label, c.label) << c.what;
        EXPECT_EQ(pill.tone, c.tone) << c.what;
        EXPECT_EQ(pill.detail, c.detail) << c.what;
    }
    EXPECT_EQ(LiveReaderTexts::pill(idle, false, false, true).label, QStringLiteral("准备就绪"));
}

// Holds one reader in a shown 800 × 600 window together with the reducer and session state that
// feed it. The state points at the reducer, so captions applied later are visible to the reader at
// its next refresh, while a changed field of the state needs setSession() again.
class LiveReaderTest : public ::testing::Test {
protected:
    LiveReaderTest() {
        // Pins the text scale, so that row heights and scroll ranges do not depend on a scale set
        // elsewhere.
        TextScale::set(&window, 1.0);
        scope = new LocalizationScope(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        reader = new LiveCaptionReader(&window);
        layout->addWidget(reader);
        window.resize(800, 600);
        window.show();
        // The session key is part of each row's name, so it must be set before rowFor()
        // dereferences it.
        state.sessionKey = QStringLiteral("user-1-1700000000000000");
        state.reducer = &reducer;
    }
    // Sets the outcome along with the active flag, so that the two agree, and hands the state over
    // at once.
    void live(bool on) {
        state.realtimeActive = on;
        state.outcome = on ? QStringLiteral("active") : QStringLiteral("completed");
        reader->setSession(state);
    }
    QString pillLabel() const { return reader->findChild<SessionStatusPill*>()->label(); }
    QScrollBar* listBar() const { return reader->list()->scrollArea()->verticalScrollBar(); }
    QString firstShownText() const {
        const auto rows = reader->list()->rowWidgets();
        return rows.isEmpty() ? QString() : rows.front()->sourceText()->toPlainText();
    }
    // Rebuilds the key a row is registered under: session key, colon, then the segment key for
    // epoch 0 and source "system". It therefore finds rows from that source alone, and gives null
    // for a segment that is outside the shown window.
    CaptionSegmentRow* rowFor(const QString& id) const {
        return reader->list()->rowWidget(*state.sessionKey + QLatin1Char(':') +
                                         CaptionSegment::makeKey(0, QStringLiteral("system"), id));
    }
    // The second pass handles work that the first one scheduled, such as a layout that follows a
    // resize.
    void settleLayout() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // A live session of `rows` rows, laid out and followed to the bottom of a list that
    // scrolls.
    void followLongList(int rows) {
        // The session goes live before the rows exist, so that the list follows them as they
        // arrive.
        live(true);
        fillReducer(reducer, rows);
        reader->refresh();
        settleLayout();
        // A range above 100 pixels leaves room to scroll away from the bottom. A fatal failure
        // here only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
        // well.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return listBar()->maximum() > 100 && listBar()->value() == listBar()->maximum();
        }));
    }

    QWidget window;
    LocalizationScope* scope = nullptr;
    LiveCaptionReader* reader = nullptr;
    CaptionReducer reducer;
    LiveSessionState state;
};

// The state has no captions throughout, so the same label must change its text when the session
// goes live and again when the locale changes. The shortcut hint belongs to the idle state and
// goes away while listening.
TEST_F(LiveReaderTest, TheEmptyStateTellsHowToStartAndWhatLiveMeans) {
    reader->setSession(state);
    EXPECT_EQ(pillLabel(), QStringLiteral("Ready"));
    auto* title = reader->findChild<QLabel*>(QStringLiteral("empty-state-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("Ready for live captions"));
    EXPECT_TRUE(reader->findChild<QWidget*>(QStringLiteral("empty-state-shortcut"))->isVisible());
    EXPECT_FALSE(reader->findChild<QWidget*>(QStringLiteral("live-reader-footer"))->isVisible());

    live(true);
    EXPECT_EQ(title->text(), QStringLiteral("Listening…"));
    EXPECT_FALSE(reader->findChild<QWidget*>(QStringLiteral("empty-state-shortcut"))->isVisible());
    EXPECT_EQ(pillLabel(), QStringLiteral("Live"));

    scope->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    QCoreApplication::processEvents();
    EXPECT_EQ(title->text(), QStringLiteral("正在聆听…"));
    EXPECT_EQ(pillLabel(), QStringLiteral("正在转录"));
}

TEST_F(LiveReaderTest, RowsKeepTheirWidgetsAndSelectionsAcrossRepaints) {
    live(true);
    reducer.apply(source({QStringLiteral("a"), QStringLiteral("Hello"), CaptionStatus::partial}));
    reader->refresh();
    // Kept to compare the pointer later: a row that was rebuilt would have another address and
    // would have lost its selection.
    CaptionSegmentRow* first = rowFor(QStringLiteral("a"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->chipLine()->texts().contains(QStringLiteral("Recognizing…")));

    // Selects positions 0 to 4 of "Hello", which is "Hell". The revised text starts with the same
    // letters, so the selection still has the same meaning afterwards.
    QTextCursor cursor = first->sourceText()->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    first->sourceText()->setTextCursor(cursor);

    // A settled revision, a translation and a second row: the same widget, the same selection.
    reducer.apply(source({QStringLiteral("a"), QStringLiteral("Hello world"),
                          CaptionStatus::completed, 1, 0, QStringLiteral("system"), 2}));
    // The translation is a segment of its own, tied to the row by the source id "a", and must land
    // in the existing row instead of adding one.
    reducer.apply(
        translation(QStringLiteral("a-t"), QStringLiteral("a"), QStringLiteral("你好世界")));
    reducer.apply(source({QStringLiteral("b"), QStringLiteral("Next"), CaptionStatus::partial}));
    reader->refresh();
    EXPECT_EQ(rowFor(QStringLiteral("a")), first);
    EXPECT_EQ(first->sourceText()->textCursor().selectedText(), QStringLiteral("Hell"));
    EXPECT_FALSE(first->chipLine()->texts().contains(QStringLiteral("Recognizing…")));
    EXPECT_EQ(first->translationText()->toPlainText(), QStringLiteral("你好世界"));
    // Same speaker, epoch and source as the row before: no speaker chip on the second row.
    EXPECT_FALSE(rowFor(QStringLiteral("b"))->options().showSpeaker);
    EXPECT_TRUE(first->options().showSpeaker);
    EXPECT_FALSE(first->options().showSource);
    // The newest row is the live tail and the one that is told the available height. The first row
    // was the tail before and must have given up that height.
    EXPECT_TRUE(rowFor(QStringLiteral("b"))->options().liveTail);
    EXPECT_TRUE(rowFor(QStringLiteral("b"))->options().availableHeight.has_value());
    EXPECT_FALSE(first->options().availableHeight.has_value());
}

// The lines the whole-program tests and the latency benchmark read: one per revision a row
// shows, none for a repaint that changes nothing, and none while the category is off.
QLoggingCategory::CategoryFilter otherRepaintFilter = nullptr;
// A category filter is a plain function and cannot capture, so the filter it replaces is kept in a
// global. That one runs first and settles all categories; then debug output is turned on for the
// caption category alone.
void askForRepaintLines(QLoggingCategory* category) {
    otherRepaintFilter(category);
    if (QLatin1String(category->categoryName()) == QLatin1String("orvanta.app.captions")) {
        category->setEnabled(QtDebugMsg, true);
    }
}

TEST_F(LiveReaderTest, TheRepaintLineNamesEachRevisionShownOnlyWhenAskedFor) {
    // Held by pointer so that the capture can end before the assertion, with its messages copied
    // out first.
    auto logged = std::make_unique<testsupport::LogCapture>(
        [](const QString& category) { return category == QLatin1String("orvanta.app.captions"); });
    live(true);
    reducer.apply(source({QStringLiteral("a"), QStringLiteral("Hello"), CaptionStatus::partial}));
    reader->refresh();
    // Debug output for the category is still off, so the first revision leaves no line.
    EXPECT_TRUE(logged->messages().isEmpty());

    // The filter in place is known before ours runs: installing one applies it at once.
    otherRepaintFilter = QLoggingCategory::installFilter(nullptr);
    QLoggingCategory::installFilter(&askForRepaintLines);
    reducer.apply(source({QStringLiteral("a"), QStringLiteral("Hello there"),
                          CaptionStatus::partial, 1, 0, QStringLiteral("system"), 2}));
    reader->refresh();
    // Repeats the refresh with nothing new; a second line for revision 2 would break the
    // comparison below.
    reader->refresh();
    reducer.apply(source({QStringLiteral("a"), QStringLiteral("Hello there you"),
                          CaptionStatus::completed, 1, 0, QStringLiteral("system"), 3}));
    reader->refresh();
    // Filters are global to the process, so the former one goes back before anything is checked
    // and later tests are not affected.
    QLoggingCategory::installFilter(otherRepaintFilter);
    const QStringList repaintLines = logged->messages();
    logged.reset();
    EXPECT_EQ(
        repaintLines,
        QStringList(
            {QStringLiteral("row shows segment a revision 2 partial text: Hello there"),
             QStringLiteral("row shows segment a revision 3 completed text: Hello there you")}));
}

TEST_F(LiveReaderTest, SpeakerAndSourceChipsMarkChanges) {
    // The speakers are 1, 2, 2 and the sources line-in, line-in, microphone, so the second row
    // changes the speaker alone and the third the source alone.
    reducer.apply(source({QStringLiteral("a"), QStringLiteral("One"), CaptionStatus::completed, 1,
                          0, QStringLiteral("line-in")}));
    reducer.apply(source({QStringLiteral("b"), QStringLiteral("Two"), CaptionStatus::completed, 2,
                          0, QStringLiteral("line-in")}));
    reducer.apply(source({QStringLiteral("c"), QStringLiteral("Three"), CaptionStatus::completed, 2,
                          0, QStringLiteral("microphone")}));
    reader->setSession(state);
    const auto rows = reader->list()->rowWidgets();
    ASSERT_EQ(rows.size(), 3);
    // An unlabelled source shows on the first row; a change of source shows again.
    EXPECT_TRUE(rows[0]->options().showSource);
    EXPECT_FALSE(rows[1]->options().showSource);
    EXPECT_TRUE(rows[1]->options().showSpeaker);
    EXPECT_TRUE(rows[2]->options().showSource);
    // Rows two and three have the same speaker, yet the chip shows again, because a change of
    // source starts a new run.
    EXPECT_TRUE(rows[2]->options().showSpeaker);
}

TEST_F(LiveReaderTest, TheFooterCountsShownRowsAndTheStatusEnds) {
    // One row more than the list shows, so the footer must tell 150 shown rows from 151 in total.
    fillReducer(reducer, 151);
    live(false);
    // 3723 seconds are one hour (3600), two minutes (120) and three seconds.
    state.elapsedSeconds = 3723;
    reader->setSession(state);
    EXPECT_EQ(reader->list()->rowWidgets().size(), 150);
    auto* count = reader->findChild<QLabel*>(QStringLiteral("footer-count"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("150/151 segments visible"));
    EXPECT_EQ(reader->findChild<QLabel*>(QStringLiteral("footer-elapsed"))->text(),
              QStringLiteral("01:02:03"));
    EXPECT_EQ(reader->findChild<QLabel*>(QStringLiteral("footer-save-state"))->text(),
              QStringLiteral("Saved to local history"));
    EXPECT_EQ(pillLabel(), QStringLiteral("Ended · Saved"));

    // An unconfirmed tail: the notice and the partial status.
    state.tailComplete = false;
    reader->setSession(state);
    EXPECT_TRUE(reader->findChild<QWidget*>(QStringLiteral("incomplete-tail-notice"))->isVisible());
    EXPECT_EQ(pillLabel(), QStringLiteral("Ended · Partial"));
    // The tail is still incomplete here, so this also shows that a failed save outranks the
    // partial status.
    state.historySaveFailed = true;
    reader->setSession(state);
    EXPECT_EQ(pillLabel(), QStringLiteral("Save failed · Captions retained"));
    EXPECT_EQ(reader->findChild<QLabel*>(QStringLiteral("footer-save-state"))->text(),
              QStringLiteral("Save failed"));
}

// While following, a new caption that grows the list is painted in one frame at the new
// bottom, not once where the list was and again after the jump.
TEST_F(LiveReaderTest, FollowingANewCaptionPaintsOneFrame) {
    ASSERT_NO_FATAL_FAILURE(followLongList(40));
    // Counts the update requests that reach the top-level window, each standing for one repaint of
    // it. The comparison adds 0 or 1, and returning false lets every event go on to its receiver.
    struct FrameCounter : QObject {
        QObject* window = nullptr;
        int frames = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            frames += watched == window && event->type() == QEvent::UpdateRequest;
            return false;
        }
    } counter;
    counter.window = &window;
    // Installed on the application, the filter sees events for all objects; the counter itself
    // picks out the window.
    qApp->installEventFilter(&counter);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Work left from the round before is finished first, so that its frame is not counted in
        // this one.
        settleLayout();
        counter.frames = 0;
        const int bottom = listBar()->maximum();
        reducer.apply(source({QStringLiteral("new-%1").arg(round),
                              QStringLiteral("A caption that grows the list %1").arg(round)}));
        reader->refresh();
        // Waits for a longer range as well as for the bottom, since the bar already stands at the
        // old bottom before the new row is laid out.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return listBar()->maximum() > bottom && listBar()->value() == listBar()->maximum();
        }));
        // Gives a late second frame the time to arrive; without this the count could be read too
        // early.
        settleLayout();
        EXPECT_EQ(counter.frames, 1);
    }
    qApp->removeEventFilter(&counter);
}

// A caption batch re-presents the rows and what they decide (the status, the row count), not
// the menus, notices and buttons around them: each of those sets tells its widget anew.
TEST_F(LiveReaderTest, ACaptionBatchLeavesTheReaderAroundTheRowsAlone) {
    live(true);
    reducer.apply(source({QStringLiteral("a"), QStringLiteral("Hello"), CaptionStatus::partial}));
    reader->setSession(state);
    settleLayout();
    // Records each change event on a widget outside the list as "name/event number". Rows are left
    // out because a new or revised caption may touch them; everything around them should stay
    // quiet.
    struct ChangeCounter : QObject {
        QWidget* list = nullptr;
        QStringList touched;
        bool eventFilter(QObject* watched, QEvent* event) override {
            static const QSet<QEvent::Type> kChanges = {
                QEvent::ToolTipChange, QEvent::PaletteChange,  QEvent::FontChange,
                QEvent::StyleChange,   QEvent::IconTextChange, QEvent::LanguageChange};
            auto* widget = qobject_cast<QWidget*>(watched);
            // The cast gives null for objects that are not widgets, so that test comes first.
            if (widget && kChanges.contains(event->type()) && !list->isAncestorOf(widget)) {
                touched << widget->objectName() + QLatin1Char('/') +
                               QString::number(int(event->type()));
            }
            return false;
        }
    } counter;
    counter.list = reader->list();
    auto* count = reader->findChild<QLabel*>(QStringLiteral("footer-count"));
    ASSERT_NE(count, nullptr);
    struct Batch {
        const char* what;
        CaptionSegment segment;
        QStringList touched;
        QString count;
    };
    // The first batch keeps the count at one row and must touch nothing. The second raises it to
    // two, so the tool tip goes from "1/1" to "2/2" and is the one change allowed.
    const Batch batches[] = {
        {"a revision of the shown row",
         source({QStringLiteral("a"), QStringLiteral("Hello there"), CaptionStatus::partial, 1, 0,
                 QStringLiteral("system"), 2}),
         {},
         QStringLiteral("1 segment")},
        {"a new row: the count's tool tip follows",
         source({QStringLiteral("b"), QStringLiteral("Next one"), CaptionStatus::partial}),
         {QStringLiteral("footer-count/%1").arg(int(QEvent::ToolTipChange))},
         QStringLiteral("2 segments")},
    };
    qApp->installEventFilter(&counter);
    for (const Batch& batch : batches) {
        SCOPED_TRACE(batch.what);
        counter.touched.clear();
        // A fresh spy for each batch: handing over the state must present the rows once, not once
        // for each thing that changed.
        QSignalSpy presented(reader, &LiveCaptionReader::presented);
        reducer.apply(batch.segment);
        // The engine's repaint hands the unchanged fields again.
        reader->setSession(state);
        settleLayout();
        // Joined into one string, so that a failure names the widgets that were touched.
        EXPECT_EQ(counter.touched.join(QStringLiteral(", ")).toStdString(),
                  batch.touched.join(QStringLiteral(", ")).toStdString());
        EXPECT_EQ(presented.count(), 1);
        EXPECT_EQ(count->text(), batch.count);
        EXPECT_EQ(rowFor(batch.segment.id())->sourceText()->toPlainText(), batch.segment.text());
    }
    qApp->removeEventFilter(&counter);
    EXPECT_EQ(pillLabel(), QStringLiteral("Live"));
}

// The clock's tick repaints the status; a new size of it would lay out every layout up to the
// window, so only a status that changes its size asks for that.
TEST_F(LiveReaderTest, TheClockTicksWithoutLayingOutTheWindow) {
    live(true);
    reducer.apply(source({QStringLiteral("a"), QStringLiteral("Hello"), CaptionStatus::partial}));
    reader->setSession(state);
    // Sets the first time before counting, so that the steps compare one running clock with
    // another and not with a missing detail.
    reader->setElapsedSeconds(65);
    settleLayout();
    // Takes layout requests for any object, since a request climbs from the pill through each
    // parent layout towards the window.
    struct LayoutCounter : QObject {
        int requests = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            requests += event->type() == QEvent::LayoutRequest;
            return false;
        }
    } counter;
    auto* pill = reader->findChild<SessionStatusPill*>();
    ASSERT_NE(pill, nullptr);
    struct Step {
        const char* what;
        std::function<void()> change;
        bool laysOut;
        QString shown;
    };
    // 110 seconds read 00:01:50 and 310 read 00:05:10, both made of the digits of 00:01:05. The
    // last step changes the label and drops the detail, so it must ask for a layout and shows that
    // the counter does notice one.
    const Step steps[] = {
        // The same digits in another order: the same width in any font.
        {"a tick", [&] { reader->setElapsedSeconds(110); }, false, QStringLiteral("00:01:50")},
        {"another tick", [&] { reader->setElapsedSeconds(310); }, false,
         QStringLiteral("00:05:10")},
        {"the session stops",
         [&] {
             state.busy = true;
             reader->setSession(state);
         },
         true, QString()},
    };
    qApp->installEventFilter(&counter);
    // The list's first layout settles over a few passes.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // Reset on each try, so the wait ends at the first pass that asks for no layout at all.
        counter.requests = 0;
        settleLayout();
        return counter.requests == 0;
    }));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        counter.requests = 0;
        step.change();
        settleLayout();
        EXPECT_EQ(counter.requests > 0, step.laysOut);
        EXPECT_EQ(pill->detail().value_or(QString()), step.shown);
        // The pill must hold its preferred width, or its parent's if that is smaller, so skipping
        // the layout may not leave it clipped or too wide.
        EXPECT_EQ(pill->width(), std::min(pill->sizeHint().width(), pill->parentWidget()->width()));
    }
    qApp->removeEventFilter(&counter);
}

// The list looks again only at rows whose blocks changed: a revision in any block, a new row that
// moves the 150-row window and a speaker change that re-decides the next row's chips all show,
// at the bottom and wherever the list is scrolled to.
TEST_F(LiveReaderTest, RowsFollowRevisionsNewRowsAndTheMovingWindow) {
    live(true);
    // Unsettled rows, so that their texts may still change.
    for (int n = 0; n < 150; ++n) {
        reducer.apply(source({QStringLiteral("s-%1").arg(n), QStringLiteral("Sentence %1").arg(n),
                              CaptionStatus::partial}));
    }
    reader->refresh();
    settleLayout();
    // Shared by all revisions and raised before each use, so that a later text always carries a
    // higher number than an earlier one.
    qint64 revision = 1;
    const auto revise = [&](int n, const QString& text, std::optional<qint64> speaker = 1) {
        reducer.apply(source({QStringLiteral("s-%1").arg(n), text, CaptionStatus::partial, speaker,
                              0, QStringLiteral("system"), ++revision}));
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on one another: each runs on the rows the earlier ones left, and all rows
    // are checked after each, so a row that went stale is found even if another step caused it.
    const Step steps[] = {
        {"a revision of the newest row",
         [&] { revise(149, QStringLiteral("The newest, revised")); }},
        {"a revision in an early block", [&] { revise(10, QStringLiteral("Ten, revised")); }},
        {"a new row moves the window",
         [&] {
             // The 151st row pushes "s-0" out of the 150-row window, so every remaining row moves
             // up one place.
             reducer.apply(source({QStringLiteral("s-150"), QStringLiteral("One more")}));
         }},
        {"a revision after the move", [&] { revise(20, QStringLiteral("Twenty, revised")); }},
        // The last row of a block: the next row, in a block that did not change, gets a chip.
        {"another speaker", [&] { revise(63, QStringLiteral("Said by two"), 2); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        reader->refresh();
        settleLayout();
        // The expected rows come from the reducer, so the comparison holds for each step without a
        // list of its own.
        const CaptionRowList rows = reducer.visibleRows();
        const auto widgets = reader->list()->rowWidgets();
        ASSERT_EQ(static_cast<std::size_t>(widgets.size()), rows.size());
        for (std::size_t n = 0; n < rows.size(); ++n) {
            const CaptionSegment& identity = rows[n].identity();
            // Checks name and place together; fatal, because the checks that follow would compare
            // unrelated rows.
            ASSERT_EQ(widgets[qsizetype(n)]->objectName(), QStringLiteral("caption-row:") +
                                                               *state.sessionKey +
                                                               QLatin1Char(':') + identity.key());
            // For the last step this expects a chip on "s-63", now spoken by 2, and on "s-64",
            // where speaker 1 returns.
            const bool newSpeaker =
                n == 0 || rows[n - 1].identity().speakerId() != identity.speakerId();
            EXPECT_EQ(widgets[qsizetype(n)]->options().showSpeaker, newSpeaker) << n;
        }
        // Each row shows its text once it comes near the view.
        for (const int top : {0, listBar()->maximum() / 2, listBar()->maximum()}) {
            listBar()->setValue(top);
            for (std::size_t n = 0; n < rows.size(); ++n) {
                // Rows far from the view have no text widget, so null is skipped; the three scroll
                // positions bring different parts of the list near.
                if (const CaptionText* text = widgets[qsizetype(n)]->sourceText()) {
                    EXPECT_EQ(text->toPlainText(), rows[n].source()->text()) << n;
                }
            }
        }
    }
    EXPECT_EQ(rowFor(QStringLiteral("s-0")), nullptr);
    ASSERT_NE(rowFor(QStringLiteral("s-10")), nullptr);
    // "s-10" is now the tenth row and has a text widget only near the top, so the list must scroll
    // there before the text can be read.
    listBar()->setValue(0);
    ASSERT_NE(rowFor(QStringLiteral("s-10"))->sourceText(), nullptr);
    EXPECT_EQ(rowFor(QStringLiteral("s-10"))->sourceText()->toPlainText(),
              QStringLiteral("Ten, revised"));
}

// A full list in a small window: only the rows in view or within a view's height of it hold
// their text widgets, and a jump brings the texts of the rows it shows before they are painted.
TEST_F(LiveReaderTest, OnlyRowsNearTheViewHoldTextWidgets) {
    live(true);
    fillReducer(reducer, 150);
    // The small window makes the view much shorter than 150 rows, so that most of them lie outside
    // its reach.
    window.resize(800, 400);
    reader->refresh();
    settleLayout();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return listBar()->maximum() > 0 && listBar()->value() == listBar()->maximum(); }));
    const QWidget* viewport = reader->list()->scrollArea()->viewport();
    const auto rows = reader->list()->rowWidgets();
    ASSERT_EQ(rows.size(), 150);
    const auto check = [&](const char* where) {
        // Positions are relative to the viewport, with 0 at its top edge. With a height of 300, a
        // row counts as near if it ends below −300 and starts above 600: one view above, the view
        // itself and one view below.
        const int reach = viewport->height();
        int holding = 0;
        for (qsizetype n = 0; n < rows.size(); ++n) {
            const int top = rows[n]->mapTo(viewport, QPoint(0, 0)).y();
            const int bottom = top + rows[n]->height();
            const bool near = bottom > -reach && top < 2 * reach;
            const bool inView = bottom > 0 && top < reach;
            // Compares both ways: a near row must have its text widgets and a distant one must
            // not.
            EXPECT_EQ(rows[n]->translationText() != nullptr, near) << where << " row " << n;
            holding += rows[n]->translationText() ? 1 : 0;
            if (inView && rows[n]->sourceText()) {
                EXPECT_TRUE(rows[n]->sourceText()->isVisible()) << where << " row " << n;
                EXPECT_EQ(rows[n]->sourceText()->toPlainText(),
                          QStringLiteral("Sentence %1").arg(n))
                    << where;
                // A row that has just received its texts must already have the height they need,
                // or the rows below it would shift.
                EXPECT_EQ(rows[n]->height(), rows[n]->heightForWidth(rows[n]->width())) << where;
            }
        }
        // A bound well under 150, in case the reach itself grew to take in most of the list.
        EXPECT_LT(holding, 50) << where;
    };
    check("following the end");
    for (const int value : {0, listBar()->maximum() / 2}) {
        // No event loop turn lies between the jump and the check, so the texts must be in place
        // when setValue() returns.
        listBar()->setValue(value);
        check("after a jump");
    }
}

// The newest row of a long list still turns into the reader when its texts outgrow the list.
TEST_F(LiveReaderTest, ALongNewestRowOfALongListShowsTheReader) {
    live(true);
    fillReducer(reducer, 60);
    QStringList words;
    for (int i = 0; i < 150; ++i) {
        words << QStringLiteral("word%1").arg(i);
    }
    const QString spoken = words.join(QLatin1Char(' '));
    // 150 words and a translation of 300 characters (five, 60 times) are too tall for the list,
    // while the 60 rows before it make the list scroll.
    reducer.apply(source({QStringLiteral("long"), spoken}));
    reducer.apply(translation(QStringLiteral("long-t"), QStringLiteral("long"),
                              QStringLiteral("很长的译文").repeated(60)));
    reader->refresh();
    settleLayout();
    CaptionSegmentRow* newest = rowFor(QStringLiteral("long"));
    ASSERT_NE(newest, nullptr);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return listBar()->maximum() > 0 && listBar()->value() == listBar()->maximum(); }));
    EXPECT_TRUE(newest->readerMode());
    ASSERT_NE(newest->reader(), nullptr);
    EXPECT_TRUE(newest->reader()->isVisible());
    // The reader must hold the whole text and not a shortened one.
    EXPECT_EQ(newest->reader()->sourcePane()->text(), spoken);
}

// Following ends by distance from the bottom: 24 pixels away still counts as the end, 25 does not.
// From then on the shown rows stay fixed, whatever the reducer receives, until the button is
// clicked.
TEST_F(LiveReaderTest, ScrollingAwayFreezesTheRowsUntilBackToLatest) {
    ASSERT_NO_FATAL_FAILURE(followLongList(40));
    const int bottom = listBar()->maximum();
    listBar()->setSliderPosition(bottom - 24);
    // A slider move is announced through actionTriggered, as a user's scrolling is, which a plain
    // setValue() does not emit.
    listBar()->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_TRUE(reader->followLatest());

    listBar()->setSliderPosition(bottom - 25);
    listBar()->triggerAction(QAbstractSlider::SliderMove);
    EXPECT_FALSE(reader->followLatest());
    auto* back = reader->findChild<QPushButton*>(QStringLiteral("back-to-latest"));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());

    // New captions reach the reducer but not the frozen list.
    for (int i = 40; i < 45; ++i) {
        reducer.apply(source({QStringLiteral("s-%1").arg(i), QStringLiteral("More %1").arg(i)}));
    }
    reader->refresh();
    settleLayout();
    // The row count and the scroll position both stay, so the text being read does not move.
    EXPECT_EQ(reader->list()->rowWidgets().size(), 40);
    EXPECT_EQ(listBar()->value(), bottom - 25);

    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(reader->followLatest());
    EXPECT_FALSE(back->isVisible());
    // The five held-back rows are there as soon as the click returns; the scroll position may take
    // a few more turns, which is why it is waited for.
    EXPECT_EQ(reader->list()->rowWidgets().size(), 45);
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return listBar()->value() == listBar()->maximum() && listBar()->maximum() > bottom;
    }));
}

TEST_F(LiveReaderTest, RowsTakeTheWidthAndOnlyTheHeightTheyNeed) {
    fillReducer(reducer, 3);
    reader->setSession(state);
    settleLayout();
    // Three short rows fit without scrolling, each as wide as the list allows (800 − 2 × 16).
    EXPECT_EQ(listBar()->maximum(), 0);
    for (CaptionSegmentRow* row : reader->list()->rowWidgets()) {
        EXPECT_EQ(row->width(), 800 - 2 * CaptionListView::kSideMargin);
        // The list has height to spare here, and the rows must not be stretched to fill it.
        EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
    }
    window.resize(1400, 600);
    settleLayout();
    // At 1400 the side margins would leave 1368 pixels, so here the maximum row width decides.
    EXPECT_EQ(reader->list()->rowWidgets().front()->width(), CaptionListView::kMaxRowWidth);
}

TEST_F(LiveReaderTest, ViewAndDensityMenusRepaintTheRows) {
    fillReducer(reducer, 2);
    reader->setSession(state);
    QSignalSpy views(reader, &LiveCaptionReader::captionViewChanged);
    auto* header = reader->findChild<LiveReaderHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->viewButton()->text(), QStringLiteral("Bilingual"));
    // The entries are addressed by position, so their number and the text of the one used are
    // checked first.
    const QList<QAction*> entries = header->viewButton()->menu()->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[1]->text(), QStringLiteral("Original only"));
    // Triggering the action runs the same path as picking it in the menu, without opening the
    // menu.
    entries[1]->trigger();
    EXPECT_EQ(reader->captionView(), CaptionView::original);
    EXPECT_EQ(views.count(), 1);
    EXPECT_TRUE(entries[1]->isChecked());
    for (CaptionSegmentRow* row : reader->list()->rowWidgets()) {
        EXPECT_EQ(row->options().view, CaptionView::original);
        // The translation widget remains in the row and is hidden, so its pointer can be used in
        // this view.
        EXPECT_FALSE(row->translationText()->isVisible());
    }
    header->densityButton()->menu()->actions()[0]->trigger();
    EXPECT_EQ(reader->captionDensity(), CaptionDensity::compact);
    // A narrow header shows the view menu by its icon alone.
    window.resize(420, 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(header->viewButton()->text().isEmpty());
}

// The configuration panel gives up a little width, from 248 to 240, and the reader stops at its
// minimum. When both no longer fit, as at 400 pixels, the section scrolls sideways instead of
// squeezing the captions further.
TEST(LiveTranscriptionViewTest, ANarrowSectionScrollsSideways) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new LiveTranscriptionView;
    layout->addWidget(view);
    window.resize(1200, 600);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->panel()->width(), 248);
    EXPECT_EQ(view->panel()->objectName(), QStringLiteral("workspace-configuration"));
    auto* scroll = view->findChild<QScrollArea*>();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    window.resize(400, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->panel()->width(), 240);
    EXPECT_GE(view->reader()->width(), LiveTranscriptionView::kReaderMinimumWidth);
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
}

} // namespace
