#include "app/screens/home/HomeScreenBinding.h"
#include "app/models/CaptionRow.h"
#include "app/providers/TerminologyProviders.h"
#include "app/screens/home/HomeScreen.h"
#include "app/screens/home/UpdateDialogSchedule.h"
#include "app/screens/home/floating/FloatingCaptionBar.h"
#include "app/screens/home/floating/FloatingControlButton.h"
#include "app/screens/home/live/LiveCaptionReader.h"
#include "app/screens/home/live/LiveReaderTexts.h"
#include "app/screens/home/live/LiveTranscriptionView.h"
#include "app/screens/home/session/SessionConfigurationPanel.h"
#include "app/screens/home/session/StartFailureFeedback.h"
#include "app/widgets/ModalOverlay.h"
#include "tests/app/workspace/FakeWindowManager.h"
#include "tests/app/workspace/WorkspaceRig.h"

#include <QCoroTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace {

using namespace workspacetest;

// The signed-in workspace window bound to the engine: the user works the panel's widgets.
class HomeScreenBindingTest : public WorkspaceFixture {
protected:
    ~HomeScreenBindingTest() override {
        const int owner = bound ? bound->updateOwner() : 0;
        screen.reset();
        if (bound) {
            testsupport::waitUntil([&] { return !lifecycle()->hasQuitHandler(owner); }, 3s);
        }
    }

    // `adjust` changes the engine's dependencies before the screen binds it.
    void openScreen(const std::function<void(HomeScreenStateDependencies&)>& adjust = {}) {
        screen = std::make_unique<HomeScreen>(container);
        HomeScreenStateDependencies deps = engineDependencies();
        if (adjust) {
            adjust(deps);
        }
        bound = HomeScreenBinding::bind(screen.get(), container, std::move(deps))
                    ->engine()
                    ->shared_from_this();
        engine = bound;
        screen->resize(1200, 800);
        screen->show();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return !bound->busy() && bound->historyPersisted() && acknowledged() &&
                   capabilitiesKnown();
        }));
    }

    QPushButton* startStop() const {
        return screen->findChild<QPushButton*>(QStringLiteral("session-start-stop"));
    }
    LiveCaptionReader* reader() const { return screen->liveView()->reader(); }
    ModalOverlay* updateDialog() const {
        for (auto* route :
             screen->findChildren<ModalOverlay*>(QStringLiteral("version-update-dialog"))) {
            if (route->isVisible()) {
                return route;
            }
        }
        return nullptr;
    }
    SessionConfigurationPanel* panel() const { return screen->liveView()->panel(); }
    FloatingCaptionBar* bar() const { return screen->findChild<FloatingCaptionBar*>(); }
    // What the floating bar's notice box holds now, or null.
    QWidget* barNotice() const {
        auto* box = bar()->findChild<QScrollArea*>(QStringLiteral("floating-notice"));
        return box && box->isVisibleTo(bar()) ? box->widget() : nullptr;
    }
    template <typename W = QWidget> W* inBarNotice(const char* name) const {
        QWidget* notice = barNotice();
        return notice ? notice->findChild<W*>(QString::fromLatin1(name)) : nullptr;
    }
    QString barFailureText() const {
        auto* text = inBarNotice<StartFailureFeedback>("transcription-start-failure");
        return text ? text->text() : QString();
    }
    // The main window of floating caption mode, a fake one.
    void withFloatingWindow(HomeScreenStateDependencies& deps) {
        deps.windowManager = &window;
        deps.displays = &displays;
        deps.windowModeWait = 200ms;
    }
    void toggleFloating() { testsupport::runCoro(bound->toggleFloatingSubtitleWindow()); }
    // Presses a start once the screen settled (see `readyToStart`) and waits until it runs.
    testing::AssertionResult start(QAbstractButton* button) {
        if (!testsupport::waitUntil([&] { return readyToStart(); })) {
            return testing::AssertionFailure() << "the last activity report never settled";
        }
        button->click();
        return waitActive();
    }
    testing::AssertionResult waitActive() {
        if (testsupport::waitUntil(
                [&] { return bound->realtimeActive() && recording() && !bound->busy(); }, 15s)) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "no session runs; start failure: " << failure();
    }
    testing::AssertionResult waitStopped() {
        if (testsupport::waitUntil(
                [&] { return !bound->realtimeActive() && !recording() && !bound->busy(); }, 15s)) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "the session did not stop";
    }
    FloatingControlButton* barStartStop() const {
        return bar()->findChild<FloatingControlButton*>(QStringLiteral("floating-stop"));
    }
    static nlohmann::json startedReply(nlohmann::json extra) {
        nlohmann::json reply = {
            {"state", "started"}, {"ready", true}, {"protocol_version", 2}, {"taskId", "task-x"}};
        reply.update(extra);
        return reply;
    }

    FakeWindowManager window;
    FakeDisplays displays{QRect(0, 0, 1440, 900)};
    std::unique_ptr<HomeScreen> screen;
    std::shared_ptr<HomeScreenState> bound;
};

TEST_F(HomeScreenBindingTest, TheStartButtonRunsASessionWhoseCaptionsTheReaderShows) {
    realtime().captionsPerTask = {
        {{"type", "stt"}, {"data", caption("s1", "hello", 1)}},
        {{"type", "stt"}, {"data", caption("s1", "hello world", 2, "completed")}},
    };
    openScreen();
    ASSERT_NE(startStop(), nullptr);
    EXPECT_TRUE(startStop()->isEnabled());
    EXPECT_TRUE(reader()->shownRows().size() == 0);

    startStop()->click();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return bound->realtimeActive() && recording() && !bound->busy(); }, 15s))
        << failure();
    EXPECT_TRUE(reader()->session().live());
    EXPECT_EQ(startCommands(), 1);

    // The service's captions reach the reader's rows through the engine's batched repaint.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto rows = reader()->shownRows();
        return rows.size() == 1 && rows[0].source() &&
               rows[0].source()->text() == QStringLiteral("hello world");
    }));

    // Stop: capture ends, the session is saved as a history entry and linked to it.
    startStop()->click();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return !bound->realtimeActive() && !recording() && !bound->busy() &&
                   bound->historyPersisted();
        },
        15s));
    EXPECT_EQ(historyEntries(), 1);
    const auto sessions = storedSessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions[0].linkedToHistory);
    EXPECT_FALSE(reader()->session().live());
    EXPECT_FALSE(bound->startFailure()) << failure();
}

// The session clock's tick is no state change: the reader's status shows the new count and
// the screen is not presented again as a whole.
TEST_F(HomeScreenBindingTest, TheClockTickRepaintsTheStatusAloneNotTheWholeScreen) {
    clockInterval = 20ms;
    openScreen();
    startStop()->click();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return bound->realtimeActive() && recording() && !bound->busy(); }, 15s));
    int changes = 0;
    QObject scope;
    QObject::connect(bound.get(), &HomeScreenState::changed, &scope, [&] { ++changes; });
    const int from = bound->elapsedSeconds();
    ASSERT_TRUE(testsupport::waitUntil([&] { return bound->elapsedSeconds() >= from + 5; }));
    EXPECT_LT(changes, bound->elapsedSeconds() - from) << "a tick is not a change of state";
    EXPECT_EQ(reader()->session().elapsedSeconds, bound->elapsedSeconds());
    auto* pill = reader()->findChild<QWidget*>(QStringLiteral("session-status-pill"));
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(
        pill->accessibleName().endsWith(LiveReaderTexts::formatDuration(bound->elapsedSeconds())))
        << pill->accessibleName().toStdString();
    startStop()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !bound->realtimeActive() && !bound->busy(); }));
}

// A batch of captions is laid out once: the engine's repaint presents the reader one time.
TEST_F(HomeScreenBindingTest, ABatchOfCaptionsPresentsTheReaderOnce) {
    openScreen();
    ASSERT_TRUE(start(startStop()));
    sendCaption(caption("s1", "one batch", 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return reader()->shownRows().size() == 1; }));
    int presentations = 0;
    QObject scope;
    QObject::connect(reader(), &LiveCaptionReader::presented, &scope, [&] { ++presentations; });
    bound->processPendingUpdates();
    EXPECT_EQ(presentations, 1);
    startStop()->click();
    ASSERT_TRUE(waitStopped());
}

// A burst of captions (a service catching up) leaves freed buffers between the rows it added:
// once it has settled, their memory goes back to the system, once. Captions at the pace of
// speech never ask for it.
TEST_F(HomeScreenBindingTest, ABurstOfCaptionsGivesFreedMemoryBackOnceItSettles) {
    realtime().captionsPerTask = {};
    int releases = 0;
    openScreen([&](HomeScreenStateDependencies& deps) {
        deps.releaseFreeMemory = [&] { ++releases; };
        deps.burstSettleDelay = 300ms;
    });
    ASSERT_TRUE(start(startStop()));
    int presentations = 0;
    QObject scope;
    QObject::connect(reader(), &LiveCaptionReader::presented, &scope, [&] { ++presentations; });
    // A repaint between one caption and the next.
    for (int i = 0; i < 3; ++i) {
        const std::string id = "paced" + std::to_string(i);
        const int before = presentations;
        sendCaption(caption(id.c_str(), "words", 1));
        ASSERT_TRUE(testsupport::waitUntil([&] { return presentations > before; }));
        EXPECT_FALSE(bound->releasePending());
    }
    const int burst = 2 * HomeScreenState::kBurstCaptions;
    for (int i = 0; i < burst; ++i) {
        const std::string id = "burst" + std::to_string(i);
        sendCaption(caption(id.c_str(), "words", 1));
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return releases > 0; }));
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(bound->releasePending());
    ASSERT_TRUE(bound->journal());
    EXPECT_EQ(bound->journal()->reducer().segments().size(), std::size_t(3 + burst));
    startStop()->click();
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(releases, 1);
}

// The engine keeps the rows the reader froze: copied when it freezes, not with every batch.
TEST_F(HomeScreenBindingTest, WhileTheReaderIsFrozenABatchCopiesNoRows) {
    realtime().captionsPerTask = {};
    openScreen();
    ASSERT_TRUE(start(startStop()));
    sendCaption(caption("s1", "first words", 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return reader()->shownRows().size() == 1; }));
    reader()->pauseCaptionFollow(reader()->shownRows());
    bound->processPendingUpdates();
    ASSERT_TRUE(bound->frozenRows.has_value());
    const CaptionRow* held = bound->frozenRows->constData();

    int presentations = 0;
    QObject scope;
    QObject::connect(reader(), &LiveCaptionReader::presented, &scope, [&] { ++presentations; });
    sendCaption(caption("s2", "second words", 1));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return presentations > 0 && bound->captionReducer().rows().size() == 2; }));
    EXPECT_EQ(reader()->shownRows().size(), 1u);
    EXPECT_EQ(bound->frozenRows->constData(), held) << "a batch copied the frozen rows again";

    // Frozen anew, later: the new rows are copied.
    reader()->resumeFollowing();
    bound->processPendingUpdates();
    EXPECT_FALSE(bound->frozenRows.has_value());
    reader()->pauseCaptionFollow(reader()->shownRows());
    bound->processPendingUpdates();
    ASSERT_TRUE(bound->frozenRows.has_value());
    EXPECT_EQ(bound->frozenRows->size(), 2);
    startStop()->click();
    ASSERT_TRUE(waitStopped());
}

// Behind the main window the floating bar lays out no captions; entering floating mode brings
// it up to date.
TEST_F(HomeScreenBindingTest, TheHiddenFloatingBarTakesCaptionsOnlyWhenItShows) {
    realtime().captionsPerTask = {};
    openScreen([&](HomeScreenStateDependencies& deps) { withFloatingWindow(deps); });
    ASSERT_TRUE(start(startStop()));
    const auto shownSources = [](const CaptionRowList& rows) {
        QStringList texts;
        for (const CaptionRow& row : rows) {
            texts << (row.source() ? row.source()->text() : QString());
        }
        return texts;
    };
    sendCaption(caption("s1", "first words", 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return reader()->shownRows().size() == 1; }));
    EXPECT_TRUE(bar()->shownRows().empty()) << "the hidden bar laid out a caption";

    toggleFloating();
    ASSERT_TRUE(bound->floatingMode());
    EXPECT_EQ(shownSources(bar()->shownRows()), QStringList{QStringLiteral("first words")});

    toggleFloating();
    ASSERT_FALSE(bound->floatingMode());
    sendCaption(caption("s2", "second words", 1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return reader()->shownRows().size() == 2; }));
    EXPECT_EQ(bar()->shownRows().size(), 1u);
    toggleFloating();
    EXPECT_EQ(shownSources(bar()->shownRows()),
              (QStringList{QStringLiteral("first words"), QStringLiteral("second words")}));
    toggleFloating();
    startStop()->click();
    ASSERT_TRUE(waitStopped());
}

TEST_F(HomeScreenBindingTest, SigningOutFromTheScreenEndsTheRunningSessionFirst) {
    openScreen();
    startStop()->click();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return bound->realtimeActive() && recording() && !bound->busy(); }, 15s))
        << failure();

    Q_EMIT screen->logoutRequested();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !recording() && !bound->realtimeActive() && !notifier->userId(); }, 15s));
    // The session was saved under its user before the account went.
    EXPECT_EQ(historyEntries(), 1);
}

// A start-up version check still waiting for its answer does not keep the version state alive
// once its container drops it: a late answer would reach the preferences and listeners it read
// from a container that is gone.
TEST_F(HomeScreenBindingTest, AVersionCheckInFlightLeavesTheDroppedVersionStateToGo) {
    service.setReply("POST", QStringLiteral("/app/version-check"), fakeservice::Reply::hanging());
    openScreen();
    std::weak_ptr<AppVersionNotifier> versions = container.notifierPtr(appVersionProvider);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return versions.lock()->state().status == VersionCheckStatus::checking; }));
    container.invalidate(appVersionProvider);
    EXPECT_TRUE(versions.expired());
}

// The version state keeps its last answer while a later check runs and after it fails; only a
// check that answers an update again may bring the dialog back.
TEST_F(HomeScreenBindingTest, OnlyACheckThatAnswersAnUpdateOpensTheUpdateDialog) {
    endpoints.versions.latest = {
        QStringLiteral("2.0.0"), 5, true, QStringLiteral("https://downloads.example.test/a"), {}};
    openScreen();
    ASSERT_TRUE(testsupport::waitUntil([&] { return updateDialog() != nullptr; }, 5s))
        << "the start-up check's mandatory answer opens the dialog";
    auto* back =
        updateDialog()->findChild<QPushButton*>(QStringLiteral("version-update-return-to-session"));
    ASSERT_NE(back, nullptr);
    back->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->updateDialogs()->isOpen(); }));

    const QString check = QStringLiteral("/app/version-check");
    service.setReply("POST", check, fakeservice::Reply::error(503, QStringLiteral("UNAVAILABLE")));
    AppVersionNotifier& versions = container.notifier(appVersionProvider);
    testsupport::runCoro(versions.checkForUpdate());
    ASSERT_EQ(versions.state().status, VersionCheckStatus::error);
    ASSERT_TRUE(versions.state().response) << "the failed check keeps the earlier answer";
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->updateDialogs()->isScheduled());
    EXPECT_FALSE(screen->updateDialogs()->isOpen());
    EXPECT_EQ(updateDialog(), nullptr);

    service.setReply("POST", check, std::nullopt);
    testsupport::runCoro(versions.checkForUpdate());
    EXPECT_TRUE(testsupport::waitUntil([&] { return updateDialog() != nullptr; }, 5s))
        << "a check that answers the update again shows it again";
}

// The service's started reply says whether the session's terminology was applied; the reader
// shows the notice only for the reply's "applied".
TEST_F(HomeScreenBindingTest, TheStartedReplysTerminologyStatusShowsItsNotice) {
    openScreen();
    const struct {
        nlohmann::json extra;
        bool shown;
    } replies[] = {
        {{{"terminology_status", "applied"}}, true},
        {{{"terminology_status", "not_applied"}}, false},
        {nlohmann::json::object(), false},
    };
    for (const auto& reply : replies) {
        realtime().startedData = startedReply(reply.extra);
        ASSERT_TRUE(start(startStop()));
        auto* notice = reader()->findChild<QWidget*>(QStringLiteral("terminology-notice"));
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->isVisible(), reply.shown) << reply.extra.dump();
        startStop()->click();
        ASSERT_TRUE(waitStopped());
    }
}

// Whatever the started reply carries, the screen keeps working: the session runs, Start/Stop
// stays usable and the stop saves it.
TEST_F(HomeScreenBindingTest, AStartedReplyOfAnyShapeLeavesTheScreenWorking) {
    realtime().startedData =
        startedReply({{"terminology_applied", "yes"}, {"terminology_status", {{"applied", true}}}});
    openScreen();
    ASSERT_TRUE(start(startStop()));
    EXPECT_FALSE(bound->startFailure()) << failure();
    EXPECT_TRUE(startStop()->isEnabled());
    EXPECT_FALSE(reader()->findChild<QWidget*>(QStringLiteral("terminology-notice"))->isVisible());
    startStop()->click();
    ASSERT_TRUE(waitStopped());
    EXPECT_TRUE(testsupport::waitUntil([&] { return bound->historyPersisted(); }));
    EXPECT_FALSE(bound->startFailure()) << failure();
}

// A preset belongs to one direction: choosing another From or To drops the chosen preset, so
// the next start does not send one the selector no longer shows.
TEST_F(HomeScreenBindingTest, ChangingFromOrToClearsTheChosenPreset) {
    openScreen();
    const auto chosen = [&] { return container.read(selectedTerminologyPresetProvider); };
    container.set(selectedTerminologyPresetProvider, std::optional<QString>(QStringLiteral("p1")));
    Q_EMIT panel()->sourceLanguageChosen(QStringLiteral("ja"));
    EXPECT_EQ(chosen(), std::nullopt) << "From changed";
    EXPECT_EQ(bound->sourceLanguage, QStringLiteral("ja"));

    container.set(selectedTerminologyPresetProvider, std::optional<QString>(QStringLiteral("p1")));
    Q_EMIT panel()->targetLanguageChosen(QStringLiteral("zh"));
    EXPECT_EQ(chosen(), std::nullopt) << "To changed";
    EXPECT_EQ(bound->targetLanguage, QStringLiteral("zh"));
}

// In floating caption mode the bar is the whole window: it shows the start failure, the retry
// of a failed history save and an unfinished window restore.
TEST_F(HomeScreenBindingTest, TheFloatingBarShowsFailuresTheSaveRetryAndARestoreFailure) {
    openScreen([&](HomeScreenStateDependencies& deps) { withFloatingWindow(deps); });
    toggleFloating();
    ASSERT_TRUE(bound->floatingMode());
    ASSERT_TRUE(screen->floatingMode());
    EXPECT_EQ(barNotice(), nullptr);

    // A start from the bar fails: the chosen preset is gone.
    container.set(selectedTerminologyPresetProvider,
                  std::optional<QString>(QStringLiteral("deleted-meanwhile")));
    barStartStop()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return bound->startFailure() && !bound->busy(); }));
    EXPECT_TRUE(barFailureText().contains(QStringLiteral("backend/INVALID_CORPUS")))
        << barFailureText().toStdString();
    EXPECT_EQ(inBarNotice("retry-history-save"), nullptr);

    // A session whose history cannot be saved: the bar offers the retry.
    container.set(selectedTerminologyPresetProvider, std::optional<QString>());
    refuseHistory(true);
    ASSERT_TRUE(start(barStartStop()));
    EXPECT_EQ(barNotice(), nullptr) << "a new start clears the failure";
    barStartStop()->click();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return bound->historySaveFailed() && !bound->busy(); }, 15s));
    auto* retry = inBarNotice<QPushButton>("retry-history-save");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isEnabled());
    EXPECT_TRUE(barFailureText().contains(QStringLiteral("history/HISTORY_SAVE_FAILED")));
    refuseHistory(false);
    retry->click();
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return !bound->historySaveFailed() && !bound->busy(); }));
    EXPECT_EQ(historyEntries(), 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return barNotice() == nullptr; }));

    // The window manager does not leave the maximised state: the bar stays and says so.
    window.maximized = true;
    window.stuckModes = true;
    toggleFloating();
    ASSERT_TRUE(bound->floatingMode());
    ASSERT_TRUE(bound->floatingRestoreFailed());
    auto* restore = inBarNotice<QLabel>("floating-restore-failed");
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->text(), QStringLiteral("Window restore did not finish. Select Main window "
                                              "to retry. Captions are retained."));
}

// Each session starts a fresh floating bar: following again, with the text size and source
// visibility the user chose before.
TEST_F(HomeScreenBindingTest, EachSessionStartsAFloatingBarThatFollows) {
    openScreen([&](HomeScreenStateDependencies& deps) { withFloatingWindow(deps); });
    toggleFloating();
    ASSERT_TRUE(bound->floatingMode());
    ASSERT_TRUE(start(startStop()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !bar()->shownRows().empty(); }));
    bar()->pauseFollow();
    bar()->chooseMenuEntry(QStringLiteral("26"));
    bar()->chooseMenuEntry(QStringLiteral("original"));
    ASSERT_TRUE(bar()->paused());
    startStop()->click();
    ASSERT_TRUE(waitStopped());
    EXPECT_TRUE(bar()->paused()) << "the ended session's bar stays as the user left it";

    ASSERT_TRUE(start(startStop()));
    EXPECT_FALSE(bar()->paused());
    EXPECT_EQ(bar()->fontSize(), 26);
    EXPECT_FALSE(bar()->showOriginal());
    EXPECT_EQ(bound->floatingFontSize, 26);
    EXPECT_FALSE(bound->floatingShowOriginal);
}

// While the history save runs the footer says so; then it reads saved.
TEST_F(HomeScreenBindingTest, TheFooterReadsSavingWhileTheHistorySaveRuns) {
    auto held = std::make_shared<bool>(false);
    openScreen([held](HomeScreenStateDependencies& deps) {
        deps.reloadHistory = [held]() -> QCoro::Task<void> {
            while (*held) {
                co_await QCoro::sleepFor(5ms);
            }
        };
    });
    ASSERT_TRUE(start(startStop()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !reader()->shownRows().empty(); }));
    auto* saveState = reader()->findChild<QLabel*>(QStringLiteral("footer-save-state"));
    ASSERT_NE(saveState, nullptr);
    EXPECT_EQ(saveState->text(), QStringLiteral("Saving on this device"));

    *held = true;
    startStop()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !recording() && !bound->realtimeActive(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return saveState->text() == QStringLiteral("Saving\u2026");
    })) << saveState->text().toStdString();
    *held = false;
    EXPECT_TRUE(testsupport::waitUntil([&] {
        return saveState->text() == QStringLiteral("Saved to local history");
    })) << saveState->text().toStdString();
}

// The failure text carries the attempt's start to the microsecond.
TEST_F(HomeScreenBindingTest, TheFailureTextGivesTheAttemptTimeInMicroseconds) {
    openScreen([](HomeScreenStateDependencies& deps) {
        deps.utcNow = [] { return *Iso8601::parse(QStringLiteral("2026-12-15T10:20:30.123456Z")); };
    });
    container.set(selectedTerminologyPresetProvider,
                  std::optional<QString>(QStringLiteral("deleted-meanwhile")));
    startStop()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return bound->startFailure() && !bound->busy(); }));
    auto* text =
        panel()->findChild<StartFailureFeedback*>(QStringLiteral("transcription-start-failure"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().endsWith(
        QStringLiteral("backend/INVALID_CORPUS \u00b7 2026-12-15T10:20:30.123456Z")))
        << text->text().toStdString();
}

} // namespace
