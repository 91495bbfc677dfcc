/*
 * Checks the session panel and its small controls by their text, geometry and drawn pixels. The
 * plain tests call formatting, sizing and colour functions directly or build a single control,
 * while the fixture tests share a shown window, a panel and one SessionPanelState. A fixture test
 * edits that state, pushes it in with present() and then looks widgets up by object name. User
 * input goes the other way: clicks and menu triggers are read back through signal spies. An edit
 * to the state has no effect on the panel until present() is called.
 */
#include "app/screens/home/session/SessionConfigurationPanel.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "app/screens/home/floating/FloatingNotice.h"
#include "app/screens/home/live/LiveReaderFooter.h"
#include "app/screens/home/session/StartFailureFeedback.h"
#include "app/screens/home/session/StartFailureText.h"
#include "app/widgets/captions/TextScale.h"
#include "app/widgets/session/CompactDropdownField.h"
#include "app/widgets/session/SegmentedChoice.h"
#include "app/widgets/session/SessionAlert.h"
#include "app/widgets/session/SessionStatusPill.h"
#include "tests/support/Contrast.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Both instants agree down to the millisecond and differ only in the microseconds, so the
// formatter has to print .123456Z for one and .123Z for the other, without padding or cutting the
// fraction.
const Instant kAttempt = Iso8601::parse(QStringLiteral("2026-12-15T10:20:30.123456Z")).value();
const Instant kAttemptMillis = Iso8601::parse(QStringLiteral("2026-12-15T10:20:30.123Z")).value();

TEST(StartFailureText, SentenceThenStageCodeAndAttemptTimeThenStopPending) {
    const TranscriptionStartFailure timeout(TranscriptionStartStage::capture,
                                            QStringLiteral("STOP_TIMEOUT"));
    // The sentences are taken from message() instead of being spelled out, so this test pins the
    // layout around them and not their wording.
    const QString sentence = timeout.message(false);
    const QString pending =
        TranscriptionStartFailure(TranscriptionStartStage::capture, QStringLiteral("STOP_PENDING"))
            .message(false);
    EXPECT_EQ(StartFailureText::format(timeout, kAttempt, false, false),
              sentence + QStringLiteral("\ncapture/STOP_TIMEOUT · 2026-12-15T10:20:30.123456Z"));
    EXPECT_EQ(StartFailureText::format(timeout, kAttemptMillis, false, false),
              sentence + QStringLiteral("\ncapture/STOP_TIMEOUT · 2026-12-15T10:20:30.123Z"));
    // Without an attempt time the separator stays, so the second line ends in "· " with its
    // trailing space.
    EXPECT_EQ(StartFailureText::format(timeout, std::nullopt, false, false),
              sentence + QStringLiteral("\ncapture/STOP_TIMEOUT · "));
    // The third argument appends one more line, which is the text that a STOP_PENDING failure of
    // the capture stage would give by itself.
    EXPECT_EQ(StartFailureText::format(timeout, kAttempt, true, false),
              sentence + QStringLiteral("\ncapture/STOP_TIMEOUT · 2026-12-15T10:20:30.123456Z\n") +
                  pending);
    // The fourth argument is handed on to message(), so the opening sentence changes with it.
    EXPECT_TRUE(
        StartFailureText::format(timeout, kAttempt, false, true).startsWith(timeout.message(true)));
}

TEST(SessionControls, SegmentsStackWhenTheirLabelsDoNotFitAndTheFramedFieldKeepsItsHeight) {
    // Two options with a 60 px widest label: stacked below 2 × 97.
    EXPECT_TRUE(SegmentedChoice::stacksAt(193, 2, 60));
    // The limit itself counts as fitting: 194 px gives two segments their 97 px, which is the 60
    // px label plus 37 px, while 193 px is one short.
    EXPECT_FALSE(SegmentedChoice::stacksAt(194, 2, 60));
    EXPECT_EQ(CompactDropdownField::framedMinimumHeight(13, 1.0), 36);
    // The height grows far less than the text scale (36 × 2.5 would be 90), and the half pixel is
    // kept, not rounded.
    EXPECT_EQ(CompactDropdownField::framedMinimumHeight(13, 2.5), 44.5);
}

// Changing the selection moves the selected look over 160 ms, easing out; the selected
// segment's shadow spreads blurred onto the track below it.
TEST(SessionControls, ASelectionChangeAnimatesAndTheShadowIsBlurred) {
    // The order matters here: the options and first selection are set before the window is shown,
    // because a selection made then must take effect at once, while the one made after exposure
    // must animate.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* choice = new SegmentedChoice;
    layout->addWidget(choice);
    choice->setOptions({{true, QStringLiteral("System audio"), {}, {}, true},
                        {false, QStringLiteral("Microphone"), {}, {}, true}});
    choice->setSelected(true);
    // The control gives its own height for the 320 px width, so the window neither stretches nor
    // cuts it.
    window.resize(320, choice->heightForWidth(320));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(choice->selectionLevel(true), 1.0) << "set before it was shown: no animation";

    choice->setSelected(false);
    const auto animations = choice->findChildren<QVariantAnimation*>();
    ASSERT_FALSE(animations.isEmpty());
    // One running animation is enough, since a child animation may have nothing to do for this
    // change, but the duration and curve are required of each one found.
    bool running = false;
    for (const QVariantAnimation* animation : animations) {
        EXPECT_EQ(animation->duration(), 160);
        EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutCubic);
        running = running || animation->state() == QAbstractAnimation::Running;
    }
    EXPECT_TRUE(running);
    // Read straight after the change, the new segment must not have reached its end value yet; a
    // jump to 1.0 would mean that the animation has no visible effect.
    EXPECT_LT(choice->selectionLevel(false), 1.0);
    // Waits for both levels, not for a fixed time, because the pixel samples below would otherwise
    // catch a half-faded segment.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return choice->selectionLevel(false) == 1.0 && choice->selectionLevel(true) == 0.0;
    }));

    // Below the selected segment the track darkens, less with every pixel further down.
    const QRect segment = choice->segment(false)->geometry();
    // Widget coordinates are used directly as image coordinates below, which relies on one widget
    // pixel being one image pixel.
    const QImage image = choice->grab().toImage();
    const int x = segment.center().x();
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row of the
    // track: with top 3 and height 30, bottom is 32 and the sample starts at 33.
    const int below = segment.bottom() + 1;
    // The red channel alone serves as the brightness measure, and a lower value means a darker
    // pixel.
    const auto red = [&](int y) { return qRed(image.pixel(x, y)); };
    // The reference is read on the same row under the centre of the unselected segment, where the
    // selected one's shadow should not reach.
    const int track = qRed(image.pixel(choice->segment(true)->geometry().center().x(), below));
    EXPECT_LT(red(below), red(below + 1));
    EXPECT_LT(red(below + 1), red(below + 2));
    EXPECT_LT(red(below + 2), track);
}

// The live and failure pills write their tone's colour on a 12 % tint of it, which falls just
// short of body-text contrast: the text is taken darker (lighter on dark) until it reads.
TEST(SessionControls, ThePillTextReadsOnItsTintInBothThemes) {
    for (const OrvantaTokens* tokens : {&OrvantaTokens::light(), &OrvantaTokens::dark()}) {
        for (const QColor& tone : {tokens->danger, tokens->warning, tokens->success}) {
            QColor tint = tone;
            // Blends one channel as 12 % tone over 88 % surface: a tone of 1.0 on a surface of 0.5
            // gives 0.12 + 0.44 = 0.56.
            const auto mix = [](double a, double b) { return a * 0.12 + b * 0.88; };
            tint.setRgbF(static_cast<float>(mix(tone.redF(), tokens->surface.redF())),
                         static_cast<float>(mix(tone.greenF(), tokens->surface.greenF())),
                         static_cast<float>(mix(tone.blueF(), tokens->surface.blueF())));
            // readableOn() receives the plain surface and not the tint, so the blend it assumes
            // has to match the one computed here for the contrast to hold.
            const QColor text = SessionStatusPill::readableOn(tone, tokens->surface);
            // 4.5 to 1 is the WCAG AA minimum for body text.
            EXPECT_GE(testsupport::contrastRatio(text, tint), 4.5)
                << tone.name().toStdString() << " on " << tint.name().toStdString();
        }
    }
}

// The pill's text is 12.5 px, between the whole sizes around it; its figures are tabular, as
// are the live footer's (all digits of the same width).
TEST(SessionControls, ThePillTextIsTwelveAndAHalfPixelsWithTabularFigures) {
    SessionStatusPill pill;
    const QString text = QStringLiteral("Finishing captions… 00:01:05");
    // Measures the same text in the pill's own font at a whole pixel size. QFont takes pixel sizes
    // as integers, so 12.5 px can only be checked by falling between the widths at 12 and 13.
    const auto advance = [&](int pixels) {
        QFont font = pill.labelFont();
        font.setPixelSize(pixels);
        return QFontMetricsF(font, &pill).horizontalAdvance(text);
    };
    EXPECT_GT(pill.textWidth(text), advance(12));
    EXPECT_LT(pill.textWidth(text), advance(13));
    EXPECT_EQ(pill.labelFont().pixelSize(), 25) << "laid out at twice 12.5 px, drawn at half";
    // Zero is the reference width, so the loop starts at one; a font with proportional figures
    // would make the elapsed time jitter as it counts.
    for (char digit = '1'; digit <= '9'; ++digit) {
        EXPECT_EQ(pill.textWidth(QString(QLatin1Char(digit)), true),
                  pill.textWidth(QStringLiteral("0"), true))
            << digit;
    }
    LiveReaderFooter footer;
    for (const char* name : {"footer-elapsed", "footer-count"}) {
        // The metrics come from the font that the label really carries, so a label which loses its
        // tabular setting fails under its own name.
        const QFontMetricsF numbers(footer.findChild<QLabel*>(QString::fromLatin1(name))->font());
        for (char digit = '1'; digit <= '9'; ++digit) {
            EXPECT_EQ(numbers.horizontalAdvance(QLatin1Char(digit)),
                      numbers.horizontalAdvance(QLatin1Char('0')))
                << name << " " << digit;
        }
    }
}

// Holds a shown window with an idle panel. GoogleTest builds a new fixture for each test, so edits
// to the state do not leak from one test into the next.
class PanelTest : public ::testing::Test {
protected:
    PanelTest() {
        // Text scale and locale are fixed on the window before the panel is added, because the
        // tests compare exact English strings and pixel heights.
        TextScale::set(&window, 1.0);
        scope = new LocalizationScope(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The panel is created without a parent; adding it to the layout makes the window its
        // owner, so nothing here deletes it.
        panel = new SessionConfigurationPanel;
        layout->addWidget(panel);
        // At 700 px the panel is well above the 520 px from which its actions are pinned, so tests
        // start in the pinned layout.
        window.resize(248, 700);
        window.show();
        state.sourceOptions = {{QStringLiteral("auto"), QStringLiteral("Auto detect")},
                               {QStringLiteral("ja"), QStringLiteral("Japanese")}};
        state.targetOptions = {{QStringLiteral("en"), QStringLiteral("English")},
                               {QStringLiteral("zh"), QStringLiteral("Chinese")}};
        // The microphone is left out on purpose of this list, which makes its segment start
        // disabled.
        state.audioSources = {AudioSourceEntry::systemAudio()};
        state.selectedSource = AudioSourceEntry::systemAudio();
        state.presets = {{QStringLiteral("p1"), QStringLiteral("Medicine")}};
        present();
    }
    // Pushes the state and then lets queued events run, so that layout and visibility have settled
    // before a test reads them.
    void present() {
        panel->present(state);
        QCoreApplication::processEvents();
    }
    // Uses EXPECT and not ASSERT, because a fatal assertion needs a function returning void; a
    // missing widget is reported by its name and comes back as null.
    template <typename W = QWidget> W* find(const char* name) const {
        W* found = panel->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* startStop() const { return find<QPushButton>("session-start-stop"); }

    QWidget window;
    LocalizationScope* scope = nullptr;
    SessionConfigurationPanel* panel = nullptr;
    SessionPanelState state;
};

TEST_F(PanelTest, TheStartButtonFollowsTheSessionAndSettingsLockDuringIt) {
    struct Case {
        const char* what;
        bool busy, starting, active, stopPending;
        QString label;
        bool enabled;
    };
    // Each row gives the flags, then the expected label and whether the button can be pressed.
    // Busy disables the button and picks its label by phase, and an unconfirmed stop offers Stop
    // again although no session is active.
    const Case cases[] = {
        {"idle", false, false, false, false, QStringLiteral("Start Transcription"), true},
        {"starting", true, true, false, false, QStringLiteral("Connecting…"), false},
        {"stopping", true, false, true, false, QStringLiteral("Finishing captions…"), false},
        {"live", false, false, true, false, QStringLiteral("Stop Transcription"), true},
        {"stop unconfirmed", false, false, false, true, QStringLiteral("Stop Transcription"), true},
    };
    for (const Case& c : cases) {
        // The flags are all assigned for each row, so nothing carries over from the row before.
        state.busy = c.busy;
        state.starting = c.starting;
        state.realtimeActive = c.active;
        state.stopPending = c.stopPending;
        present();
        EXPECT_EQ(startStop()->text(), c.label) << c.what;
        EXPECT_EQ(startStop()->isEnabled(), c.enabled) << c.what;
        // A pending stop alone does not lock the settings: in the last row busy and active are
        // both false, so the note is hidden and the fields are usable.
        const bool locked = c.busy || c.active;
        EXPECT_EQ(find("session-lock-note")->isVisible(), locked) << c.what;
        // The note leads with a small lock icon.
        auto* lockIcon = panel->findChild<QLabel*>(QStringLiteral("session-lock-icon"));
        ASSERT_NE(lockIcon, nullptr);
        EXPECT_EQ(lockIcon->isVisible(), locked) << c.what;
        if (locked) {
            EXPECT_FALSE(lockIcon->pixmap().isNull()) << c.what;
        }
        EXPECT_EQ(find("session-source-language")->isEnabled(), !locked) << c.what;
        EXPECT_EQ(find("session-terminology-selector")->isEnabled(), !locked) << c.what;
        EXPECT_EQ(panel->findChild<SegmentedChoice*>()->isInteractive(), !locked) << c.what;
        // The floating button stays usable during a session.
        EXPECT_TRUE(find("session-open-floating")->isEnabled()) << c.what;
    }
    // The state is still that of the last row, where the button is enabled and reads Stop. The
    // panel has one signal for start and stop, so the receiver must decide which is meant.
    QSignalSpy presses(panel, &SessionConfigurationPanel::startStopRequested);
    QTest::mouseClick(startStop(), Qt::LeftButton);
    EXPECT_EQ(presses.count(), 1);
}

// Stop is drawn on the danger colour of each theme; its label reads on that fill in both.
TEST_F(PanelTest, TheStopLabelReadsOnTheDangerFillInBothThemes) {
    state.realtimeActive = true;
    for (const OrvantaTokens* tokens : {&OrvantaTokens::light(), &OrvantaTokens::dark()}) {
        OrvantaTokens::attach(&window, *tokens);
        present();
        QPushButton* stop = startStop();
        // The label is checked first, since a button showing Start would have another fill and
        // make the colour checks below misleading.
        ASSERT_EQ(stop->text(), QStringLiteral("Stop Transcription"));
        const QImage picture = stop->grab().toImage();
        // Ten pixels from the left at half height lies beside the centred label, so this is bare
        // fill.
        const QColor fill = picture.pixelColor(10, picture.height() / 2);
        EXPECT_EQ(fill, tokens->danger);
        // The inset keeps the button's edges out of the ink search: a 200 × 40 picture leaves 152
        // × 24.
        const QRect label = picture.rect().adjusted(24, 8, -24, -8);
        EXPECT_GE(testsupport::inkContrast(picture, label, fill), 4.5)
            << (tokens == &OrvantaTokens::dark() ? "dark" : "light");
    }
}

// A failure's code and time are long words. Whether the failure box scrolls in the pinned
// actions or the whole panel scrolls, the text wraps inside what its scroll area shows, inside
// such a word where it must, and takes the height it then needs.
TEST_F(PanelTest, AFailureFitsTheVisibleWidthOfItsScrollArea) {
    state.startFailure = TranscriptionStartFailure(TranscriptionStartStage::connection,
                                                   QStringLiteral("SEGMENT_CONTRACT_INVALID"));
    state.attemptStartedAt = kAttempt;
    // A pending stop adds a further line to the failure, which makes the text taller and the fit
    // harder.
    state.stopPending = true;
    struct Case {
        const char* what;
        QSize window;
    };
    // The heights lie on either side of the 520 px pinning limit, and the last row repeats the
    // pinned layout with 48 px less width.
    const Case cases[] = {{"pinned actions, the failure box scrolls", {248, 560}},
                          {"the whole panel scrolls", {248, 420}},
                          {"a narrower panel", {200, 560}}};
    for (const Case& c : cases) {
        window.resize(c.window);
        present();
        auto* text = find<StartFailureFeedback>("transcription-start-failure");
        ASSERT_TRUE(text->isVisible()) << c.what;
        // Climbs to the top and checks each scroll area on the way, because the failure box may
        // scroll inside a panel that scrolls as well.
        for (QWidget* above = text->parentWidget(); above; above = above->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(above);
            if (!area) {
                continue;
            }
            const QWidget* shown = area->viewport();
            // Maps the right edge of the text into the viewport, whose width leaves out a scroll
            // bar that takes up room. Text starting at 12 and 220 wide ends at 232, which fits in
            // 248.
            const int right = text->mapTo(shown, QPoint(text->width(), 0)).x();
            EXPECT_LE(right, shown->width()) << c.what << ": " << area->objectName().toStdString();
        }
        // Fitting the width is not enough: wrapped text given less height than it needs at that
        // width would lose its last lines.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << c.what;
    }
}

TEST_F(PanelTest, FailuresShowInTheirStyleWithTheRetryForAFailedSave) {
    EXPECT_FALSE(find("session-failure-box")->isVisible());
    state.startFailure =
        TranscriptionStartFailure(TranscriptionStartStage::connection, QStringLiteral("TIMEOUT"));
    state.attemptStartedAt = kAttempt;
    present();
    EXPECT_TRUE(find("session-failure-box")->isVisible());
    EXPECT_FALSE(panel->findChild<SessionAlert*>()->isInfo());
    EXPECT_TRUE(find<StartFailureFeedback>("transcription-start-failure")
                    ->text()
                    .endsWith(QStringLiteral("connection/TIMEOUT · 2026-12-15T10:20:30.123456Z")));
    // The retry belongs to a failed history save, so an ordinary connection failure must not offer
    // it.
    EXPECT_FALSE(find("retry-history-save")->isVisible());

    state.startFailure = TranscriptionStartFailure(TranscriptionStartStage::history,
                                                   QStringLiteral("HISTORY_SAVE_FAILED"));
    state.historySaveFailed = true;
    present();
    // A history failure is shown in the info style, unlike the connection failure above.
    EXPECT_TRUE(panel->findChild<SessionAlert*>()->isInfo());
    EXPECT_TRUE(find("retry-history-save")->isVisible());
    QSignalSpy retries(panel, &SessionConfigurationPanel::retrySaveRequested);
    QTest::mouseClick(find<QPushButton>("retry-history-save"), Qt::LeftButton);
    EXPECT_EQ(retries.count(), 1);
    // While the panel is busy the retry cannot be pressed, which prevents a second save from being
    // started on top of running work.
    state.busy = true;
    present();
    EXPECT_FALSE(find("retry-history-save")->isEnabled());

    // The floating bar shows the same failure and retry.
    FloatingNotice notice(state, true);
    EXPECT_NE(notice.findChild<QLabel*>(QStringLiteral("floating-restore-failed")), nullptr);
    EXPECT_NE(
        notice.findChild<StartFailureFeedback*>(QStringLiteral("transcription-start-failure")),
        nullptr);
    EXPECT_NE(notice.findChild<QPushButton*>(QStringLiteral("retry-history-save")), nullptr);
    SessionPanelState pending = state;
    pending.stopPending = true;
    // The two states differ only in stopPending, so the identity has to take that flag in;
    // otherwise the changed notice would count as the same one.
    EXPECT_NE(FloatingNotice::identity(state, true), FloatingNotice::identity(pending, true));
    EXPECT_FALSE(FloatingNotice::due(SessionPanelState(), false));
}

TEST_F(PanelTest, ChoicesAreReportedAndAStalePresetShowsNoPreset) {
    QSignalSpy sources(panel, &SessionConfigurationPanel::audioSourceChosen);
    auto* microphone = find<QAbstractButton>("session-audio-microphone");
    EXPECT_FALSE(microphone->isEnabled());
    state.audioSources = {AudioSourceEntry::systemAudio(), AudioSourceEntry::microphone()};
    present();
    ASSERT_TRUE(microphone->isEnabled());
    QTest::mouseClick(microphone, Qt::LeftButton);
    QTest::mouseClick(find<QAbstractButton>("session-audio-system"), Qt::LeftButton);
    // The state is not updated between the clicks, so the panel still has system audio selected,
    // yet both clicks are reported: microphone as 0 and system audio as -1.
    ASSERT_EQ(sources.count(), 2);
    EXPECT_EQ(sources[0][0].toInt(), 0);
    EXPECT_EQ(sources[1][0].toInt(), -1);
    EXPECT_EQ(find<QLabel>("session-audio-hint")->text(),
              QStringLiteral("Captures what this computer plays, such as meetings and videos"));

    auto* preset = find<CompactDropdownField>("session-terminology-selector");
    state.selectedPreset = QStringLiteral("p1");
    present();
    EXPECT_EQ(preset->shownText(), QStringLiteral("Medicine"));
    // An id that is missing from the preset list falls back to the "No preset" text instead of
    // showing the raw id or the earlier name.
    state.selectedPreset = QStringLiteral("gone");
    present();
    EXPECT_EQ(preset->shownText(), QStringLiteral("No preset"));
    QSignalSpy presets(panel, &SessionConfigurationPanel::presetChosen);
    // Entry 0 of the menu is "No preset", so the first real preset is entry 1.
    preset->menu()->actions().at(1)->trigger();
    EXPECT_EQ(presets.last().at(0).toString(), QStringLiteral("p1"));
    preset->menu()->actions().at(0)->trigger();
    // Choosing no preset sends an invalid QVariant, which a receiver can tell apart from an empty
    // id.
    EXPECT_FALSE(presets.last().at(0).isValid());

    QSignalSpy targets(panel, &SessionConfigurationPanel::targetLanguageChosen);
    // The language menu has no such leading entry, so index 1 is the second option, zh.
    find<CompactDropdownField>("session-target-language")->menu()->actions().at(1)->trigger();
    EXPECT_EQ(targets.last().at(0).toString(), QStringLiteral("zh"));
    // With no target languages to offer, the field is disabled rather than left as an empty menu.
    state.targetOptions.clear();
    state.targetLanguage.reset();
    present();
    EXPECT_FALSE(find("session-target-language")->isEnabled());

    state.presetsState = SessionPanelState::Presets::failed;
    present();
    EXPECT_TRUE(find("session-presets-error")->isVisible());
    EXPECT_EQ(find<QLabel>("session-presets-error")->text(),
              QStringLiteral("Could not load presets"));
}

TEST_F(PanelTest, ActionsArePinnedOnlyInATallPanel) {
    EXPECT_TRUE(panel->actionsPinned());
    // 519 and 520 are the two sides of the limit, and 520 itself already pins.
    window.resize(248, 519);
    // No present() here: the resize alone has to make the panel choose its layout again.
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->actionsPinned());
    EXPECT_TRUE(startStop()->isVisible());
    window.resize(248, 520);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->actionsPinned());
}

} // namespace
