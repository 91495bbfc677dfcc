#include "app/screens/home/HomeScreenBinding.h"
#include "app/models/CaptionRow.h"
#include "app/screens/home/HomeScreen.h"
#include "app/screens/home/UpdateDialogSchedule.h"
#include "app/screens/home/live/LiveCaptionReader.h"
#include "app/screens/home/live/LiveTranscriptionView.h"
#include "app/widgets/ModalOverlay.h"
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
    ModalOverlay* updateDialog() const {
        for (auto* route :
             screen->findChildren<ModalOverlay*>(QStringLiteral("version-update-dialog"))) {
            if (route->isVisible()) {
                return route;
            }
        }
        return nullptr;
    }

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

} // namespace
