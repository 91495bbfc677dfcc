#include "app/screens/home/HomeScreenBinding.h"
#include "app/models/CaptionRow.h"
#include "app/screens/home/HomeScreen.h"
#include "app/screens/home/live/LiveCaptionReader.h"
#include "app/screens/home/live/LiveReaderTexts.h"
#include "app/screens/home/live/LiveTranscriptionView.h"
#include "tests/app/workspace/WorkspaceRig.h"

#include <QPushButton>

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

    void openScreen() {
        screen = std::make_unique<HomeScreen>(container);
        bound = HomeScreenBinding::bind(screen.get(), container, engineDependencies())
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

} // namespace
