/*
 * Plays the host side of the in-app updater and checks what the settings panel shows for it:
 * status line, failure code, download percentage and buttons. One rig exposes an engine whose
 * delegate the tests call directly, stage by stage; the other is scripted with an answer or a
 * failure per method name. Changes reach the panel asynchronously, so tests wait for a status
 * before checking the widgets that go with it. Engine events are sent only after the check has
 * reached the engine.
 */
#include "app/widgets/NativeDesktopUpdateSettings.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "tests/app/providers/desktop_update/UpdatesRig.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace updatetest;
using testsupport::waitUntil;

// The panel with its actions, shown, over cells on the library's end of `library`.
struct PanelOver {
    // The second argument asks for the action buttons; the last test passes false and finds none.
    // The tests declare their cells before this object, so the panel is destroyed first and the
    // container it works on is still there.
    explicit PanelOver(UpdateCells& cells, std::function<void()> manual = {})
        : panel(std::make_unique<NativeDesktopUpdateSettings>(cells.container, true,
                                                              std::move(manual))) {
        panel->show();
    }
    QString status() const {
        return panel->findChild<QLabel*>(QStringLiteral("native-update-status"))->text();
    }
    // Returns the label itself, not its text, because the tests also ask whether it is visible.
    QLabel* failure() const {
        return panel->findChild<QLabel*>(QStringLiteral("native-update-failure"));
    }
    QPushButton* button(const char* key) const {
        return panel->findChild<QPushButton*>(QString::fromLatin1(key));
    }
    // Waits for the whole status text to match and returns false if it never does. Callers assert
    // on it, since later steps make sense only from that status.
    bool shows(const QString& text) const {
        return waitUntil([&] { return status() == text; });
    }
    // The panel gets no parent widget, so this pointer is its only owner.
    std::unique_ptr<NativeDesktopUpdateSettings> panel;
};

// Takes one update through its stages while a recording is running, up to the point where the
// install is held back, and then ends the recording to release it.
TEST(NativeDesktopUpdateSettingsTest, FollowsTheHostThroughACheckDownloadAndInstall) {
    HostUpdatesRig rig;
    const int owner = rig.updates().openSessionOwner();
    // Published before the panel exists, so the session already counts as recording when the
    // update asks to install.
    rig.cells.publish(owner, kRecording, false);
    PanelOver panel(rig.cells);
    // The panel's own refresh at creation reads the configured updater.
    ASSERT_TRUE(panel.shows(QStringLiteral("Ready to check in-app updates")));
    EXPECT_FALSE(panel.failure()->isVisible());
    EXPECT_TRUE(panel.button("native-update-check")->isEnabled());
    EXPECT_FALSE(panel.button("native-update-resume-install")->isVisible());
    EXPECT_FALSE(panel.button("native-update-manual-download")->isVisible());

    panel.button("native-update-check")->click();
    // The click only starts the request. The delegate calls below stand for the engine's replies,
    // so the check has to arrive there first.
    ASSERT_TRUE(waitUntil([&] { return rig.host.engine.checks == 1; }));
    ASSERT_TRUE(panel.shows(QStringLiteral("Checking for updates")));
    EXPECT_FALSE(panel.button("native-update-check")->isEnabled());

    host::UpdateEngineDelegate& engine = *rig.host.engine.delegate;
    engine.didFindValidUpdate();
    ASSERT_TRUE(panel.shows(QStringLiteral("An update is available")));
    engine.willDownloadUpdate();
    engine.didReceiveUpdateData(512, 2048);
    ASSERT_TRUE(panel.shows(QStringLiteral("Downloading update")));
    EXPECT_FALSE(panel.button("native-update-check")->isEnabled());
    engine.willExtractUpdate();
    ASSERT_TRUE(panel.shows(QStringLiteral("Verifying update")));
    engine.didExtractUpdate();
    engine.willInstallUpdate();
    int installed = 0;
    // A true result means the relaunch is held and the callback is kept for later. The callback
    // counts its runs through a reference to installed, which is how the test sees the install
    // happen.
    ASSERT_TRUE(engine.shouldPostponeRelaunch([&] { ++installed; }));
    ASSERT_TRUE(
        panel.shows(QStringLiteral("End recording and save history, then confirm installation")));

    // Still recording: the install is offered but cannot be confirmed.
    QPushButton* install = panel.button("native-update-resume-install");
    EXPECT_TRUE(install->isVisible());
    EXPECT_FALSE(install->isEnabled());

    // The session ends and its history is saved: the host acknowledges, the install goes on.
    rig.cells.publish(owner, kIdle, true);
    // The button is enabled only after the new session state has gone to the host and its
    // acknowledgement has come back, so this cannot be checked straight after publish().
    ASSERT_TRUE(waitUntil([&] { return install->isEnabled(); }));
    install->click();
    ASSERT_TRUE(panel.shows(QStringLiteral("Installing")));
    // One confirmation must run the held callback exactly once.
    EXPECT_EQ(installed, 1);
    EXPECT_FALSE(panel.button("native-update-check")->isEnabled());
}

TEST(NativeDesktopUpdateSettingsTest, TheDownloadShowsHowMuchHasArrivedInEitherLanguage) {
    HostUpdatesRig rig;
    PanelOver panel(rig.cells);
    // Placed on the panel so that the steps below can change its language while the download is
    // running.
    auto* scope =
        new LocalizationScope(panel.panel.get(), QLocale(QLocale::English, QLocale::UnitedStates));
    auto* progress = panel.panel->findChild<QLabel*>(QStringLiteral("native-update-progress"));
    ASSERT_NE(progress, nullptr);
    ASSERT_TRUE(panel.shows(QStringLiteral("Ready to check in-app updates")));
    EXPECT_FALSE(progress->isVisible());
    panel.button("native-update-check")->click();
    ASSERT_TRUE(waitUntil([&] { return rig.host.engine.checks == 1; }));

    host::UpdateEngineDelegate& engine = *rig.host.engine.delegate;
    engine.didFindValidUpdate();
    engine.willDownloadUpdate();
    ASSERT_TRUE(panel.shows(QStringLiteral("Downloading update")));
    EXPECT_FALSE(progress->isVisible()) << "no percent before the first data";

    // The percentage is rounded down: 1023 of 2048 is 49.95 and shows 49, while 1024 shows 50. The
    // last two steps repeat 2048 in different languages, so there only the wording changes.
    const struct {
        std::uint64_t received;
        QLocale locale;
        const char* shown;
    } steps[] = {
        {512, QLocale(QLocale::English, QLocale::UnitedStates), "Downloaded 25%"},
        {1023, QLocale(QLocale::English, QLocale::UnitedStates), "Downloaded 49%"},
        {1024, QLocale(QLocale::Chinese, QLocale::China), "已下载 50%"},
        {2048, QLocale(QLocale::Chinese, QLocale::China), "已下载 100%"},
        {2048, QLocale(QLocale::English, QLocale::UnitedStates), "Downloaded 100%"},
    };
    for (const auto& step : steps) {
        scope->setLocale(step.locale);
        engine.didReceiveUpdateData(step.received, 2048);
        // It stays once the capabilities that follow each status have been read again.
        EXPECT_TRUE(waitUntil([&] {
            // Matching text alone could end the wait before the capabilities are back, and would
            // miss a label that the second read then hides or changes.
            return progress->isVisible() && progress->text() == QString::fromUtf8(step.shown) &&
                   rig.cells.container.read(nativeDesktopUpdateProvider).capabilities;
        })) << step.shown
            << " shows " << progress->text().toStdString();
        EXPECT_EQ(progress->text(), QString::fromUtf8(step.shown));
    }

    engine.willExtractUpdate();
    ASSERT_TRUE(panel.shows(QStringLiteral("Verifying update")));
    // The percentage belongs to the download and goes away as soon as extraction begins.
    EXPECT_FALSE(progress->isVisible());
}

TEST(NativeDesktopUpdateSettingsTest, AFailedUpdateShowsItsCode) {
    HostUpdatesRig rig;
    PanelOver panel(rig.cells);
    ASSERT_TRUE(panel.shows(QStringLiteral("Ready to check in-app updates")));
    panel.button("native-update-check")->click();
    ASSERT_TRUE(waitUntil([&] { return rig.host.engine.checks == 1; }));
    // Neither the domain nor the 7 reaches the failure label, which shows the general engine code
    // instead.
    rig.host.engine.delegate->didAbort({QStringLiteral("SomeDomain"), 7});
    ASSERT_TRUE(panel.shows(QStringLiteral("Update did not complete")));
    ASSERT_TRUE(waitUntil([&] { return panel.failure()->isVisible(); }));
    EXPECT_EQ(panel.failure()->text(), QStringLiteral("UPDATE_ENGINE_FAILED"));
    // A failed update may be checked again.
    EXPECT_TRUE(panel.button("native-update-check")->isEnabled());
}

// Both codes fail the same call and leave the same status. Only the read-only location brings up
// the manual download, so a timeout must not offer it.
TEST(NativeDesktopUpdateSettingsTest, AnInstallationThatCannotUpdateOffersTheManualDownload) {
    const struct {
        const char* code;
        bool manual;
    } rows[] = {{"READ_ONLY_LOCATION", true}, {"TIMEOUT", false}};
    for (const auto& row : rows) {
        ScriptedUpdateHost host;
        // Capabilities are answered as ready so that the panel starts out ready and the failure
        // can come only from the check.
        host.answerWith(QStringLiteral("getCapabilities"), readyCapabilityMap());
        host.failWith(QStringLiteral("check"), QString::fromLatin1(row.code));
        UpdateCells cells(host.library());
        int manual = 0;
        PanelOver panel(cells, [&] { ++manual; });
        ASSERT_TRUE(panel.shows(QStringLiteral("Ready to check in-app updates"))) << row.code;
        panel.button("native-update-check")->click();
        ASSERT_TRUE(waitUntil([&] { return panel.failure()->isVisible(); })) << row.code;
        EXPECT_EQ(panel.failure()->text(), QString::fromLatin1(row.code));
        // The failed check also takes the status from ready back to not ready.
        EXPECT_EQ(panel.status(), QStringLiteral("In-app updater is not ready")) << row.code;
        QPushButton* download = panel.button("native-update-manual-download");
        EXPECT_EQ(download->isVisible(), row.manual) << row.code;
        if (row.manual) {
            download->click();
            // The count starts at 0 for each row, so 1 means that this click ran the callback
            // handed to the panel.
            EXPECT_EQ(manual, 1);
        }
    }
}

TEST(NativeDesktopUpdateSettingsTest, WithoutAnUpdaterOrActionsItShowsOnlyItsState) {
    // No host answers: nothing is known, the updater is not ready, a check is still allowed.
    ScriptedUpdateHost host;
    UpdateCells cells(host.library());
    PanelOver panel(cells);
    // The not-ready text could be there before anything was asked. Waiting for the one
    // capabilities request makes sure the panel has tried the host.
    ASSERT_TRUE(waitUntil([&] { return host.count(QStringLiteral("getCapabilities")) == 1; }));
    EXPECT_EQ(panel.status(), QStringLiteral("In-app updater is not ready"));
    EXPECT_TRUE(panel.button("native-update-check")->isEnabled());

    // Built on the same cells but without actions. It is never shown, so the checks look for the
    // presence of child widgets and not for their visibility.
    NativeDesktopUpdateSettings bare(cells.container, false);
    EXPECT_TRUE(bare.findChildren<QPushButton*>().isEmpty());
    EXPECT_NE(bare.findChild<QLabel*>(QStringLiteral("native-update-status")), nullptr);
}

} // namespace
