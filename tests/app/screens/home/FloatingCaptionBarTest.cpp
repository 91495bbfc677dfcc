/*
 * Covers the floating caption bar from its plain calculations up to the live widget. The first
 * tests call the FloatingBarTexts functions directly with fixed numbers and rows. The others use
 * FloatingBarTest, which puts a bar into an active window, feeds it rows from a CaptionReducer and
 * works it through shortcuts, buttons and menu entries. Results are read from the signals, the
 * shown texts and the palette; reported heights arrive by way of the event loop, so tests wait for
 * them.
 */
#include "app/screens/home/floating/FloatingCaptionBar.h"
#include "app/core/CaptionReducer.h"
#include "app/design_system/ThemeService.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "app/screens/home/floating/FloatingBarHeader.h"
#include "app/screens/home/floating/FloatingBarTexts.h"
#include "app/screens/home/floating/FloatingControlButton.h"
#include "app/widgets/captions/BilingualCaptionReader.h"
#include "app/widgets/captions/CaptionReadingPane.h"
#include "app/widgets/captions/CaptionText.h"
#include "app/widgets/captions/TextScale.h"
#include "tests/app/widgets/captions/CaptionFixtures.h"
#include "tests/support/Contrast.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using namespace captionfixtures;

TEST(FloatingBarTexts, HeightsCoverTwoLinesOfEachPaneAndAQuarterForNotices) {
    // Header 44, translation lines 30, source lines 23, label line 14.
    auto heights = FloatingBarTexts::heights(44, 0, 14, 30, 23, true);
    EXPECT_EQ(heights.ensureHeight, 182);  // 44 + 8 + 60 + 8 + 62
    EXPECT_EQ(heights.readingHeight, 143); // 182 − 30 − 23 + 14
    // Without the original its 62 goes, 182 − 62 = 120, and the reading height takes off only the
    // translation line: 120 − 30 + 14 = 104.
    heights = FloatingBarTexts::heights(44, 0, 14, 30, 23, false);
    EXPECT_EQ(heights.ensureHeight, 120);
    EXPECT_EQ(heights.readingHeight, 104);
    // A notice adds at most a quarter.
    heights = FloatingBarTexts::heights(44, 1000, 14, 30, 23, true);
    EXPECT_EQ(heights.ensureHeight, std::ceil(182 * 1.25));
    EXPECT_EQ(heights.readingHeight, std::ceil(143 * 1.25));
    // A notice of 10 is below the quarter of 45.5 and counts in full: 182 + 10 = 192.
    heights = FloatingBarTexts::heights(44, 10, 14, 30, 23, true);
    EXPECT_EQ(heights.ensureHeight, 192);
}

TEST(FloatingBarTexts, PausingAddsTheFollowControlToTheNeededWidth) {
    // Status 100, return 40, start/stop 30: 100 + 76 + 194 = 370.
    EXPECT_FALSE(FloatingBarTexts::stacked(370, 100, 40, 30, std::nullopt));
    EXPECT_TRUE(FloatingBarTexts::stacked(369, 100, 40, 30, std::nullopt));
    // Follow 50: 90 more.
    EXPECT_TRUE(FloatingBarTexts::stacked(459, 100, 40, 30, 50.0));
    EXPECT_FALSE(FloatingBarTexts::stacked(460, 100, 40, 30, 50.0));
}

// The status line: the state, then the shown row's speaker (after a reconnect, said so even
// without a speaker id), then whether the row is partial.
TEST(FloatingBarTexts, TheStatusNamesTheShownRowsSpeakerAndReconnect) {
    // Epoch 0 gives no reconnect part, while 1 and 3 give the same one: the number itself is not
    // shown. A completed row adds nothing at the end, an incomplete one adds the partial mark.
    const struct {
        std::optional<qint64> speaker;
        qint64 epoch;
        CaptionStatus status;
        bool chinese;
        QString expected;
    } rows[] = {
        {1, 0, CaptionStatus::completed, false, QStringLiteral("Capturing · Speaker 1")},
        {std::nullopt, 0, CaptionStatus::completed, false,
         QStringLiteral("Capturing · Speaker unlabeled")},
        {2, 1, CaptionStatus::completed, false,
         QStringLiteral("Capturing · After reconnect · Speaker 2")},
        {std::nullopt, 1, CaptionStatus::completed, false,
         QStringLiteral("Capturing · After reconnect · Speaker unlabeled")},
        {std::nullopt, 3, CaptionStatus::incomplete, false,
         QStringLiteral("Capturing · After reconnect · Speaker unlabeled · Partial")},
        {std::nullopt, 1, CaptionStatus::completed, true,
         QStringLiteral("转录中 · 重连后 · 说话人未标记")},
    };
    for (const auto& r : rows) {
        const CaptionRow shown =
            row({QStringLiteral("a"), QStringLiteral("Hi"), r.status, r.speaker, r.epoch});
        // The two flags stay the same for every case, so the first part is always the capturing
        // state and only the row and the language vary.
        EXPECT_EQ(FloatingBarTexts::status(false, true, &shown, r.chinese), r.expected)
            << r.expected.toStdString();
    }
}

class FloatingBarTest : public ::testing::Test {
protected:
    // The text scale and the locale are set before the bar is made, so its first layout already
    // uses them. Scale 1.0 keeps the pixel sizes in the tests equal to the sizes chosen in the
    // menu.
    FloatingBarTest() {
        TextScale::set(&window, 1.0);
        scope = new LocalizationScope(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new FloatingCaptionBar(22, true);
        // The spy is attached before the bar is laid out and shown, so that the first height
        // report is not missed.
        heights = std::make_unique<QSignalSpy>(bar, &FloatingCaptionBar::ensureReadingHeight);
        // The layout makes the window the bar's parent, which then owns it; the bar pointer must
        // not be deleted.
        layout->addWidget(bar);
        window.resize(720, 220);
        window.show();
        window.activateWindow();
        // Shortcuts work only in an active window, so the key tests depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Adds a source and its translation, tied together by the id, and then hands the bar all rows
    // so far, not just the new one.
    void speak(const QString& id, const QString& text, const QString& translated) {
        reducer.apply(source({id, text}));
        reducer.apply(translation(id + QStringLiteral("-t"), id, translated));
        bar->setRows(reducer.rows());
    }
    QString shownTranslation() const { return bar->reader()->translationPane()->text(); }
    void key(QKeyCombination keys, bool repeat = false) {
        // Sent as separate press and release events so that a repeat can be put between them. One
        // call with repeat set thus triggers a shortcut twice.
        QTest::keyEvent(QTest::Press, bar, keys.key(), keys.keyboardModifiers());
        if (repeat) {
            // The auto-repeated press of a held key, through the shortcut map.
            qt_sendShortcutOverrideEvent(bar, 0, keys.key(), keys.keyboardModifiers(), QString(),
                                         true);
        }
        QTest::keyEvent(QTest::Release, bar, keys.key(), keys.keyboardModifiers());
    }
    // Gives null for an unknown name, and the tests use the result directly, so a renamed control
    // shows up as a crash and not as a failed check.
    FloatingControlButton* control(const char* name) const {
        return bar->findChild<FloatingControlButton*>(QString::fromLatin1(name));
    }
    // Entries are found by their data because their texts change with state, size and language.
    QAction* menuEntry(const QString& value) {
        for (QAction* action : bar->menu()->actions()) {
            if (action->data().toString() == value) {
                return action;
            }
        }
        return nullptr;
    }

    // Declared first and so destroyed last: the spy is gone before the window deletes the bar it
    // watches.
    QWidget window;
    LocalizationScope* scope = nullptr;
    FloatingCaptionBar* bar = nullptr;
    std::unique_ptr<QSignalSpy> heights;
    CaptionReducer reducer;
};

TEST_F(FloatingBarTest, WithoutRowsTheBarInvitesCaptions) {
    auto* empty = bar->findChild<QLabel*>(QStringLiteral("floating-empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("Captions will appear here"));
    EXPECT_EQ(bar->statusText(), QStringLiteral("Stopped"));
    EXPECT_EQ(menuEntry(QStringLiteral("state"))->text(), QStringLiteral("Stopped"));
    // The state entry only informs, so it is disabled and cannot be chosen.
    EXPECT_FALSE(menuEntry(QStringLiteral("state"))->isEnabled());
    EXPECT_EQ(control("floating-stop")->text(), QStringLiteral("Start"));
    EXPECT_FALSE(control("floating-follow")->isVisible());
}

TEST_F(FloatingBarTest, TheNewestRowShowsAndPausingHoldsIt) {
    bar->setRunning(true);
    speak(QStringLiteral("a"), QStringLiteral("Hello"), QStringLiteral("你好"));
    EXPECT_EQ(shownTranslation(), QStringLiteral("你好"));
    EXPECT_EQ(bar->statusText(), QStringLiteral("Capturing · Speaker 1"));
    EXPECT_EQ(control("floating-stop")->text(), QStringLiteral("Stop"));
    EXPECT_EQ(menuEntry(QStringLiteral("state"))->text(),
              QStringLiteral("Capturing · System audio"));

    // Ctrl+Shift+L pauses: new captions leave the shown row alone.
    key(Qt::CTRL | Qt::SHIFT | Qt::Key_L);
    EXPECT_TRUE(bar->paused());
    EXPECT_TRUE(control("floating-follow")->isVisible());
    EXPECT_EQ(bar->statusText(), QStringLiteral("Reviewing · Speaker 1"));
    // The second row does reach the bar while it is paused; only the display stays on the first.
    speak(QStringLiteral("b"), QStringLiteral("World"), QStringLiteral("世界"));
    EXPECT_EQ(shownTranslation(), QStringLiteral("你好"));
    EXPECT_EQ(menuEntry(QStringLiteral("follow"))->text(), QStringLiteral("Back to latest"));

    // Going back to the latest needs no new setRows() call, since the bar already holds the second
    // row.
    QTest::mouseClick(control("floating-follow"), Qt::LeftButton);
    EXPECT_FALSE(bar->paused());
    EXPECT_EQ(shownTranslation(), QStringLiteral("世界"));

    // Selecting text in the reader pauses too.
    CaptionText* text = bar->reader()->translationPane()->textView();
    // Moving the cursor from 0 to 1 with the anchor kept selects one character, the least that
    // counts as a selection.
    QTextCursor cursor = text->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    EXPECT_TRUE(bar->paused());
    // The menu entry has the same effect as the button above: following resumes although the pause
    // came from a selection.
    menuEntry(QStringLiteral("follow"))->trigger();
    EXPECT_FALSE(bar->paused());
}

TEST_F(FloatingBarTest, BusyAndBlockedReturnDisableTheirControlsAndKeys) {
    QSignalSpy startStop(bar, &FloatingCaptionBar::startStopRequested);
    QSignalSpy back(bar, &FloatingCaptionBar::returnRequested);
    // Each key works once while nothing is blocked, which shows that the unchanged counts further
    // down come from the blocking and not from keys that never arrived.
    key(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    key(Qt::Key_Escape);
    EXPECT_EQ(startStop.count(), 1);
    EXPECT_EQ(back.count(), 1);

    bar->setBusy(true);
    bar->setReturnBlocked(true);
    EXPECT_EQ(control("floating-stop")->text(), QStringLiteral("Wait"));
    EXPECT_FALSE(control("floating-stop")->isEnabled());
    EXPECT_FALSE(control("floating-return")->isEnabled());
    EXPECT_FALSE(menuEntry(QStringLiteral("return"))->isEnabled());
    key(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    key(Qt::Key_Escape);
    // Chooses the entry directly, past the disabled menu action, so the bar itself must refuse the
    // request as well.
    bar->chooseMenuEntry(QStringLiteral("return"));
    EXPECT_EQ(startStop.count(), 1);
    EXPECT_EQ(back.count(), 1);

    // The auto-repeat of a held key acts again, for start/stop and for following alike.
    bar->setBusy(false);
    key(Qt::CTRL | Qt::SHIFT | Qt::Key_S, true);
    // One from the start of the test, one from the press and one from its repeat make 3.
    EXPECT_EQ(startStop.count(), 3);
    key(Qt::CTRL | Qt::SHIFT | Qt::Key_L, true);
    EXPECT_FALSE(bar->paused()) << "paused by the press, following again on its repeat";
}

TEST_F(FloatingBarTest, MenuEntriesReportSizeOriginalAndWindowRequests) {
    QSignalSpy sizes(bar, &FloatingCaptionBar::fontSizeChanged);
    QSignalSpy original(bar, &FloatingCaptionBar::showOriginalChanged);
    QSignalSpy hide(bar, &FloatingCaptionBar::hideRequested);
    QSignalSpy compact(bar, &FloatingCaptionBar::compactRequested);
    QSignalSpy expand(bar, &FloatingCaptionBar::expandRequested);
    speak(QStringLiteral("a"), QStringLiteral("Hello"), QStringLiteral("你好"));
    EXPECT_EQ(menuEntry(QStringLiteral("22"))->text(), QStringLiteral("Text size 22 ✓"));
    // Waits for the first measurement, so that the height kept as a baseline really exists.
    ASSERT_TRUE(testsupport::waitUntil([&] { return heights->count() > 0; }));
    const double before = heights->last().at(0).toDouble();

    menuEntry(QStringLiteral("30"))->trigger();
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes.last().at(0).toDouble(), 30);
    EXPECT_EQ(menuEntry(QStringLiteral("30"))->text(), QStringLiteral("Text size 30 ✓"));
    EXPECT_EQ(bar->reader()->translationPane()->textView()->font().pixelSize(), 30);
    // Waits for a larger value and not for a certain number of reports, so it does not matter how
    // many the size change causes.
    ASSERT_TRUE(testsupport::waitUntil([&] { return heights->last().at(0).toDouble() > before; }));

    EXPECT_EQ(menuEntry(QStringLiteral("original"))->text(), QStringLiteral("Collapse original"));
    // The count before the change also marks the last old report, at index reports − 1, which the
    // new height is compared with below.
    const int reports = heights->count();
    menuEntry(QStringLiteral("original"))->trigger();
    EXPECT_EQ(original.last().at(0).toBool(), false);
    EXPECT_FALSE(bar->reader()->showsSource());
    ASSERT_TRUE(testsupport::waitUntil([&] { return heights->count() > reports; }));
    EXPECT_LT(heights->last().at(0).toDouble(), heights->at(reports - 1).at(0).toDouble());
    EXPECT_EQ(menuEntry(QStringLiteral("original"))->text(), QStringLiteral("Show original"));

    menuEntry(QStringLiteral("hide"))->trigger();
    // These three entries only send requests; the test checks the signals and expects nothing of
    // the window itself.
    menuEntry(QStringLiteral("compact"))->trigger();
    menuEntry(QStringLiteral("expand"))->trigger();
    EXPECT_EQ(hide.count(), 1);
    EXPECT_EQ(compact.count(), 1);
    EXPECT_EQ(expand.count(), 1);
}

TEST_F(FloatingBarTest, HeightsAreReportedOnlyWhenTheLayoutChanges) {
    ASSERT_TRUE(testsupport::waitUntil([&] { return heights->count() > 0; }));
    // Lets pending layout work finish before counting; a late report from the first layout would
    // otherwise look like an answer to the calls below.
    QCoreApplication::processEvents();
    const int reports = heights->count();
    // The same rows again change nothing that is measured.
    bar->setRows(reducer.rows());
    // The bar is already stopped, so this call changes nothing either.
    bar->setRunning(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(heights->count(), reports);
    // Pausing brings in the follow control, a real layout change, and shows that the spy still
    // receives reports.
    bar->pauseFollow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return heights->count() > reports; }));
}

TEST_F(FloatingBarTest, TheHeaderFadesOnlyWhileRunningUnattendedAndStacksWhenNarrow) {
    auto* header = bar->header();
    QEvent leave(QEvent::Leave);
    // Makes sure the bar counts as unattended, wherever the real pointer happens to be.
    QCoreApplication::sendEvent(bar, &leave);
    EXPECT_EQ(header->targetOpacity(), 1.0);
    bar->setRunning(true);
    // Running and unattended together cause the fade; the steps around it take away one condition
    // at a time. The target is read, not the momentary opacity, so no animation has to finish.
    EXPECT_EQ(header->targetOpacity(), FloatingBarHeader::kFadedOpacity);
    bar->pauseFollow();
    EXPECT_EQ(header->targetOpacity(), 1.0);
    // Following again, so that the full opacity below can come only from the pointer and not from
    // the pause.
    bar->toggleFollow();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(bar, &enter);
    EXPECT_TRUE(bar->hovering());
    EXPECT_EQ(header->targetOpacity(), 1.0);

    EXPECT_FALSE(header->isStacked());
    window.resize(260, 220);
    // The new width has to pass through the layout before the header can decide to stack; 720 was
    // wide enough, 260 is not.
    QCoreApplication::processEvents();
    EXPECT_TRUE(header->isStacked());
}

TEST_F(FloatingBarTest, TheMenuStaysDarkAndReadableInTheLightThemeWithTallEntries) {
    // The theme acts on the whole application, which the bar and its menu have to withstand. It is
    // a local object and ends with the test.
    ThemeService theme(*qobject_cast<QApplication*>(QCoreApplication::instance()),
                       Brightness::light, nullptr, std::chrono::milliseconds(0));
    QMenu* menu = bar->menu();
    // popup() returns at once, whereas exec() would block the test until the menu closed.
    menu->popup(bar->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return menu->isVisible(); }));
    const QImage picture = menu->grab().toImage();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        const QRect entry = menu->actionGeometry(action);
        EXPECT_GE(entry.height(), 48) << action->text().toStdString();
        if (!action->isEnabled()) {
            continue; // information only, drawn as disabled
        }
        // The entry's own background, just inside its left edge, against its text.
        const QColor background = picture.pixelColor(entry.left() + 3, entry.center().y());
        // The entry is measured without its border, 8 pixels at each side and 4 above and below:
        // an entry of 200 by 48 leaves 184 by 40.
        EXPECT_GE(testsupport::inkContrast(picture, entry.adjusted(8, 4, -8, -4), background), 4.5)
            << action->text().toStdString();
    }
    menu->close();
}

// The bar is dark in every theme: under a light application palette its own widgets (the menu
// button's hover and press panels among them) are drawn from the dark theme, with the bar's
// text colour.
TEST_F(FloatingBarTest, TheBarKeepsTheDarkThemeUnderALightApplication) {
    ThemeService theme(*qobject_cast<QApplication*>(QCoreApplication::instance()),
                       Brightness::light, nullptr, std::chrono::milliseconds(0));
    // Lets the palette change reach the widgets first; without it the check could pass on colours
    // from before the theme.
    QCoreApplication::processEvents();
    QToolButton* menuButton = bar->header()->menuButton();
    // The menu button is checked besides the bar because a child widget can end up with a palette
    // of its own. The casts give both list elements one type.
    for (const QWidget* widget : {static_cast<QWidget*>(bar), static_cast<QWidget*>(menuButton)}) {
        const QPalette palette = widget->palette();
        for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base}) {
            EXPECT_LT(palette.color(role).lightnessF(), 0.5)
                << widget->objectName().toStdString() << " role " << role;
        }
        // The value is in ARGB order: fully opaque, with 0xD6 for red, green and blue, a light
        // grey.
        EXPECT_EQ(palette.color(QPalette::WindowText), QColor::fromRgba(0xFFD6D6D6))
            << widget->objectName().toStdString();
    }
}

TEST_F(FloatingBarTest, ChineseTexts) {
    // The language changes on a bar that already exists, so its texts have to be renewed and not
    // just chosen at construction.
    scope->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    QCoreApplication::processEvents();
    // Only a source is applied, with speaker 4 and epoch 1, so the reader must say that there is
    // no translation. speak() would not do here, since it adds one.
    reducer.apply(
        source({QStringLiteral("a"), QStringLiteral("Hi"), CaptionStatus::incomplete, 4, 1}));
    bar->setRows(reducer.rows());
    // Nothing started the bar, so the line begins with the stopped state and then has all the
    // row's parts: reconnect, speaker and partial.
    EXPECT_EQ(bar->statusText(), QStringLiteral("已停止 · 重连后 · 说话人 4 · 部分完成"));
    EXPECT_EQ(shownTranslation(), QStringLiteral("译文暂不可用"));
    EXPECT_EQ(control("floating-return")->text(), QStringLiteral("返回"));
}

} // namespace
