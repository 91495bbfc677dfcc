/*
 * Checks how a launch is recorded and uploaded, and how the diagnostics switch asks for consent
 * and withdraws it. The observer tests give consent in the journal, complete the launch signals by
 * hand and let the sign-in state settle; only then is a launch stored, and it is uploaded after a
 * sign-in. The switch test goes through the consent dialog and reads the result from the journal,
 * the accepted uploads and the stored file.
 */
#include "app/providers/LaunchProviders.h"
#include "app/screens/settings/DirectDiagnosticsSetting.h"
#include "app/screens/settings/SettingsSwitch.h"
#include "app/widgets/DirectLaunchObserver.h"
#include "app/widgets/ModalOverlay.h"
#include "app/widgets/SnackBar.h"
#include "tests/app/services/launch/LaunchFixture.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

namespace {

using testsupport::waitUntil;

// The observer and the switch on the real journal cells, a temporary folder and the fake
// service; the run's launch signals are the test's.
class LaunchObserverTest : public LaunchFixture {
protected:
    LaunchObserverTest() {
        container.overrideWith(launchSignalsProvider, signals_);
        container.overrideWith(directLaunchReleaseProvider,
                               std::optional<LaunchRelease>(linuxRelease("2.3.0", 41)));
        window.resize(900, 680);
        window.show();
    }

    // Finishes loading the sign-in state, which the observer waits for, and then runs the event
    // loop twice so that work queued during the first pass is handled too.
    void settle() {
        testsupport::runFuture(
            container.notifier(authStateNotifierProvider).initializationFuture());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Shared with the container, so completing a signal here is seen by the observer that reads it
    // from there.
    std::shared_ptr<LaunchSignals> signals_ = std::make_shared<LaunchSignals>();
    QWidget window;
};

TEST_F(LaunchObserverTest, AFrameworkErrorBeforeTheFrameSuppressesTheWholeRun) {
    journal()->setConsent(true);
    auto* observer = new DirectLaunchObserver(container, new QWidget(), &window);
    signals_->completeMainWindowShown();
    // Marked before settle() runs, so the error is already known when the observer gets to decide.
    signals_->markLaunchErrorObserved();
    settle();
    // The run counts as scheduled although nothing was observed, so a later sign-in does not start
    // it again.
    EXPECT_TRUE(observer->scheduled());
    EXPECT_FALSE(observer->observation().isValid());
    signIn();
    settle();
    EXPECT_FALSE(stored().contains("last"));
    EXPECT_EQ(launchUploads(), 0);
}

TEST_F(LaunchObserverTest, ObservesOnceTheStatusIsKnownAndFlushesAfterASignIn) {
    journal()->setConsent(true);
    auto* observer = new DirectLaunchObserver(container, new QWidget(), &window);
    signals_->completeMainWindowShown();
    settle(); // signed out: observed, not flushed
    ASSERT_TRUE(waitUntil([&] { return stored().contains("last"); }));
    // The launch stays queued while signed out and goes up only after the sign-in below.
    EXPECT_EQ(pending().size(), 1u);
    EXPECT_EQ(launchUploads(), 0);

    signIn();
    ASSERT_TRUE(waitUntil([&] { return pending().empty(); }));
    // Asserted before the first element is read, and it also shows that the launch was sent only
    // once.
    ASSERT_EQ(endpoints.launchEvents.accepted.size(), 1);
    EXPECT_EQ(endpoints.launchEvents.accepted[0]["source"], "first_observation");
    EXPECT_TRUE(observer->scheduled());
}

TEST_F(LaunchObserverTest, SwitchAsksForConsentAndOnlyAllowWritesIt) {
    signIn();
    // The release is observed before consent is given. The upload that follows consent is then
    // marked as a baseline, not as a first observation.
    journal()->observeReady(linuxRelease("2.3.0", 41));
    auto* setting = new DirectDiagnosticsSetting(container, &window);
    setting->show();
    EXPECT_FALSE(setting->toggle()->isChecked());

    setting->toggle()->click();
    auto* consent = window.findChild<ModalOverlay*>(QStringLiteral("direct-diagnostics-consent"));
    ASSERT_NE(consent, nullptr);
    // Declining must leave both the switch and the journal off, although the click had already
    // toggled the box.
    consent->findChild<QPushButton*>(QStringLiteral("direct-diagnostics-keep-off"))->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(setting->toggle()->isChecked());
    EXPECT_FALSE(journal()->isEnabled());

    setting->toggle()->click();
    consent = nullptr;
    // The declined dialog may still be a child of the window under the same name, so a plain
    // look-up could return it. Only the visible one is the new question.
    for (auto* route :
         window.findChildren<ModalOverlay*>(QStringLiteral("direct-diagnostics-consent"))) {
        if (route->isVisible()) {
            consent = route;
        }
    }
    ASSERT_NE(consent, nullptr);
    consent->findChild<QPushButton*>(QStringLiteral("direct-diagnostics-allow"))->click();
    ASSERT_TRUE(waitUntil([&] { return endpoints.launchEvents.accepted.size() == 1; }));
    EXPECT_EQ(endpoints.launchEvents.accepted[0]["source"], "consent_baseline");
    EXPECT_TRUE(setting->toggle()->isChecked());

    // Turning off asks nothing; a marker that cannot be written shows the failure for 12 s.
    files->failing = ScriptedJournalFileSystem::Operation::write;
    // Limits the failure to writes on this path, so other journal files still work.
    files->failingPath = QStringLiteral("withdrawals");
    setting->toggle()->click();
    ASSERT_TRUE(waitUntil([&] { return SnackBar::current(&window) != nullptr; }));
    EXPECT_TRUE(SnackBar::current(&window)->text().startsWith(
        QStringLiteral("Diagnostics settings could not be fully saved")));
    // Stopped for the run, whatever the file says.
    EXPECT_FALSE(setting->toggle()->isChecked());
    // The stored consent still says true, so the switch being off comes from the state of this run
    // and not from the file.
    EXPECT_EQ(stored()["enabled"], true);
}

} // namespace
