/*
 * Works the version update dialog in a real window by pressing its buttons and keys and reading
 * its labels. A test first gives the version state an answer, through offer() or a scripted
 * service reply; open() then shows the dialog and keeps its overlay in `route`, where button()
 * looks things up. The future that open() returns finishes when the dialog closes, so an
 * unfinished one means it is still up. The two fixtures differ in the messenger the container
 * hands out: a scripted host whose update check fails, or a rig whose update engine counts its
 * checks.
 */
#include "app/widgets/VersionUpdateDialog.h"
#include "app/providers/EmbeddingProviders.h"
#include "app/widgets/ModalOverlay.h"
#include "app/widgets/NativeDesktopUpdateSettings.h"
#include "app/widgets/SnackBar.h"
#include "tests/app/services/desktop_update/ScriptedUpdateHost.h"
#include "tests/app/services/version/VersionFixture.h"
#include "tests/host/quit/QuitRig.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

using testsupport::waitUntil;

// A host whose updater cannot update this installation; it outlives the cells.
struct ReadOnlyUpdateHost {
    // The capabilities answer succeeds and only the check fails, so "Update now" gets as far as
    // trying the in-app update before the manual download button appears.
    ReadOnlyUpdateHost() {
        updateHost.answerWith(QStringLiteral("getCapabilities"), updatetest::readyCapabilityMap());
        updateHost.failWith(QStringLiteral("check"), QStringLiteral("READ_ONLY_LOCATION"));
    }
    updatetest::ScriptedUpdateHost updateHost;
};

// The dialog over a real window, with the real version and update cells behind it.
class VersionUpdateDialogTest : protected ReadOnlyUpdateHost, public VersionFixture {
protected:
    // The container is given a bare pointer to the host's library. Bases are built in the order
    // they are listed and destroyed in reverse, so naming ReadOnlyUpdateHost first keeps that
    // library alive while VersionFixture is torn down.
    VersionUpdateDialogTest() {
        container.overrideWith(binaryMessengerProvider, &updateHost.library());
        window.resize(900, 680);
        window.show();
    }

    // Makes 2.4.0 build 50 the latest release and runs a whole check, so the response returned is
    // the one the version state itself holds. The optional is dereferenced unchecked: the check
    // must have left a response. A null `url` stands for a release without a download link.
    VersionCheckResponse offer(bool mandatory, std::optional<QString> url,
                               std::optional<QString> notes = QStringLiteral("Fixes")) {
        endpoints.versions.latest = {QStringLiteral("2.4.0"), 50, mandatory, url, notes};
        testsupport::runCoro(versions().checkForUpdate());
        return *versions().state().response;
    }

    // The overlay is looked up right after show() is called, with no turn of the event loop
    // between, so show() must have built it and made it visible before it first suspends.
    toolkit::SharedFuture<void> open(VersionCheckResponse response) {
        auto shown = toolkit::SharedFuture<void>::fromTask(
            VersionUpdateDialog::show(&window, container, std::move(response)));
        // A closed route may still wait for its deletion.
        for (auto* candidate :
             window.findChildren<ModalOverlay*>(QStringLiteral("version-update-dialog"))) {
            if (candidate->isVisible()) {
                route = candidate;
            }
        }
        // If no overlay is visible, `route` keeps its earlier value, or null once that overlay has
        // been deleted.
        return shown;
    }

    // Null means either no dialog or no such button, so a test that expects a button to be missing
    // has to assert `route` first.
    QPushButton* button(const char* name) const {
        return route ? route->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }

    QString snack() {
        SnackBar* bar = SnackBar::current(&window);
        return bar ? bar->text() : QString();
    }

    QWidget window;
    // A QPointer turns null when the overlay is deleted, which is why checks made after input test
    // the pointer before calling isVisible(). As a member of the derived fixture, the window above
    // is destroyed before the container in the base.
    QPointer<ModalOverlay> route;
};

TEST_F(VersionUpdateDialogTest, MandatoryUpdateCannotBeDismissed) {
    auto shown = open(offer(true, QStringLiteral("https://downloads.example.test/a")));
    ASSERT_TRUE(route);
    EXPECT_EQ(button("version-update-skip"), nullptr);
    EXPECT_EQ(button("version-update-remind"), nullptr);
    ASSERT_NE(button("version-update-return-to-session"), nullptr);

    QTest::keyClick(route, Qt::Key_Escape);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5)); // on the barrier
    // Gives a close that was only queued the chance to happen; without this turn the two checks
    // below could pass too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(route && route->isVisible());
    EXPECT_FALSE(shown.isFinished());

    // A successful manual download keeps a mandatory dialog open.
    QTest::mouseClick(button("version-update-now"), Qt::LeftButton);
    // The button exists from the start but is hidden; it shows only after the host has refused the
    // check, which takes some turns of the event loop.
    ASSERT_TRUE(waitUntil([&] { return button("version-update-manual-download")->isVisible(); }));
    QTest::mouseClick(button("version-update-manual-download"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return browser->launched().size() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(route && route->isVisible());

    // The one way out of a mandatory dialog that this test finds: Escape, the barrier and a
    // finished download all left it open.
    QTest::mouseClick(button("version-update-return-to-session"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return shown.isFinished(); }));
}

TEST_F(VersionUpdateDialogTest, OptionalUpdateClosesOnEscapeAndOnTheBarrier) {
    auto first = open(offer(false, std::nullopt));
    ASSERT_TRUE(route);
    ASSERT_NE(button("version-update-skip"), nullptr);
    QTest::keyClick(route, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return first.isFinished(); }));

    // Closing with Escape left the response in the version state, so the second dialog opens from
    // it without a new check.
    auto second = open(*versions().state().response);
    ASSERT_TRUE(route);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(waitUntil([&] { return second.isFinished(); }));
}

TEST_F(VersionUpdateDialogTest, OnlyAnHttpsLinkIsOfferedForDownload) {
    // The link is judged when the download is pressed, not when the dialog opens: the button still
    // appears, and the press yields a message, no browser launch and a dialog that stays open.
    auto shown = open(offer(false, QStringLiteral("file:///etc/passwd")));
    QTest::mouseClick(button("version-update-now"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return button("version-update-manual-download")->isVisible(); }));
    QTest::mouseClick(button("version-update-manual-download"), Qt::LeftButton);
    // No root has chosen a language here: the run's first one, English.
    EXPECT_TRUE(waitUntil([&] { return snack() == QStringLiteral("No download link available"); }));
    EXPECT_TRUE(browser->launched().isEmpty());
    EXPECT_FALSE(shown.isFinished());
}

TEST_F(VersionUpdateDialogTest, SkipStoresTheReleaseAndReleaseNotesArePlainText) {
    auto shown = open(offer(false, std::nullopt, QStringLiteral("<b>bold</b>")));
    auto* notes = route->findChild<QLabel*>(QStringLiteral("version-update-release-notes"));
    ASSERT_NE(notes, nullptr);
    // A QLabel's default format guesses rich text from the content, which would render the tags;
    // plain text keeps them as characters.
    EXPECT_EQ(notes->textFormat(), Qt::PlainText);
    EXPECT_EQ(notes->text(), QStringLiteral("<b>bold</b>"));
    // The label joins version and build number with a plus sign: 2.3.0 and 41 give 2.3.0+41.
    EXPECT_EQ(route->findChild<QLabel*>(QStringLiteral("version-update-current"))->text(),
              QStringLiteral("2.3.0+41"));

    QTest::mouseClick(button("version-update-skip"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shown.isFinished(); }));
    // A skip is looked up by version and build together, so both values from offer() are needed
    // here.
    EXPECT_TRUE(versions().isVersionSkipped(QStringLiteral("2.4.0"), 50));
    EXPECT_EQ(snack(), QStringLiteral("Version update skipped"));
}

TEST_F(VersionUpdateDialogTest, EveryTextTheServiceSendsIsShownAsItStands) {
    // This answer travels as JSON through the version service instead of through offer(), with
    // markup in each of its text fields, so the parsing is covered as well as the labels.
    const nlohmann::json reply = {{"current_version", "<i>2.3.0</i>"},
                                  {"current_build_number", 41},
                                  {"latest_version", "<b>2.4.0</b>"},
                                  {"latest_build_number", 50},
                                  {"needs_update", true},
                                  {"must_update", true},
                                  {"release_notes", "<a href=\"file:///etc\">notes</a>"}};
    service.enqueueReply("POST", QStringLiteral("/app/version-check"),
                         fakeservice::Reply::json(200, reply));
    testsupport::runCoro(versions().checkForUpdate());
    ASSERT_TRUE(versions().state().response);
    auto shown = open(*versions().state().response);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->findChild<QLabel*>(QStringLiteral("version-update-current"))->text(),
              QStringLiteral("<i>2.3.0</i>+41"));
    EXPECT_EQ(route->findChild<QLabel*>(QStringLiteral("version-update-latest"))->text(),
              QStringLiteral("<b>2.4.0</b>+50"));
    // Walks all labels in the dialog instead of naming them, so one added later is held to the
    // same rule.
    for (QLabel* label : route->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->text().toStdString();
    }
}

// The host's real channels with a configured updater on the other end.
struct ConfiguredUpdateHost {
    hosttest::QuitRig realHost;
};

class InAppUpdateDialogTest : protected ConfiguredUpdateHost, public VersionUpdateDialogTest {
protected:
    InAppUpdateDialogTest() {
        // The base constructor has already pointed this provider at the scripted host; this later
        // override takes its place. ConfiguredUpdateHost is listed first so that the rig outlives
        // the container.
        container.overrideWith(binaryMessengerProvider, &realHost.library());
    }
};

TEST_F(InAppUpdateDialogTest, UpdateNowStartsTheHostsUpdaterAndItsPanelFollows) {
    auto shown = open(offer(false, QStringLiteral("https://downloads.example.test/a")));
    ASSERT_TRUE(route);
    auto* panel = route->findChild<NativeDesktopUpdateSettings*>();
    ASSERT_NE(panel, nullptr);
    // The dialog's panel has no actions of its own.
    EXPECT_TRUE(panel->findChildren<QPushButton*>().isEmpty());
    // Finds the label again at each call, so the waits below read the current text even if the
    // panel rebuilds its contents.
    const auto status = [&] {
        return panel->findChild<QLabel*>(QStringLiteral("native-update-status"))->text();
    };
    EXPECT_TRUE(
        waitUntil([&] { return status() == QStringLiteral("Ready to check in-app updates"); }));

    QTest::mouseClick(button("version-update-now"), Qt::LeftButton);
    // Counting the engine's checks proves that the press reached the far end of the host's
    // channel, not just that the panel changed its text.
    ASSERT_TRUE(waitUntil([&] { return realHost.engine.checks == 1; }));
    EXPECT_TRUE(waitUntil([&] { return status() == QStringLiteral("Checking for updates"); }));
    // The updater can update this installation: no manual download is pressed on the user.
    EXPECT_FALSE(button("version-update-manual-download")->isVisible());
    EXPECT_TRUE(route->isVisible());
}

} // namespace
