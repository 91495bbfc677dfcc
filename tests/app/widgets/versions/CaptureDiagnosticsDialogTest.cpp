/*
 * Opens the capture diagnostics dialog over an in-process channel and checks the labels it builds
 * from the host's snapshot. The test holds the host end of the messenger pair and the provider
 * container gets the app end, so a handler set on the host decides what each read returns. With no
 * handler set, the read fails, which one test uses to reach the error state. Reads are
 * asynchronous, so tests wait for a label to fill before comparing texts.
 */
#include "app/widgets/CaptureDiagnosticsDialog.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "app/providers/CaptureDiagnosticsProviders.h"
#include "app/widgets/ModalOverlay.h"
#include "tests/app/services/capture_diagnostics/CaptureSnapshotSample.h"
#include "tests/support/CoroTest.h"
#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/channels/MethodChannel.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testsupport::waitUntil;

// The messenger pair is declared before the host channel and the container, so it is destroyed
// after both of them, which use its two ends.
class CaptureDiagnosticsDialogTest : public ::testing::Test {
protected:
    CaptureDiagnosticsDialogTest() {
        container.overrideWith(binaryMessengerProvider, &pair.appSide());
        window.resize(900, 680);
        window.show();
    }
    // The default locale is global to the process, so it is put back for the tests that run
    // afterwards.
    ~CaptureDiagnosticsDialogTest() override { QLocale::setDefault(QLocale(QLocale::English)); }

    // Keeps the dialog's task as a future, so that a test can see when it ends. The overlay is
    // looked up at once, so show() has to have created it by the time it first suspends.
    void open() {
        shown = toolkit::SharedFuture<void>::fromTask(
            CaptureDiagnosticsDialog::show(&window, container));
        route = window.findChild<ModalOverlay*>(QStringLiteral("capture-diagnostics-dialog"));
    }

    // Gives an empty string for a label that does not exist yet, so one wait for non-empty text
    // covers both its creation and its filling.
    QString label(const char* name) const {
        auto* found = route->findChild<QLabel*>(QString::fromLatin1(name));
        return found ? found->text() : QString();
    }

    toolkit::InProcessMessengerPair pair;
    toolkit::MethodChannel host{pair.hostSide(), CaptureDiagnosticsService::kChannelName};
    toolkit::state::ProviderContainer container;
    QWidget window;
    // Becomes null when the overlay is deleted, so it does not dangle after the dialog closes.
    QPointer<ModalOverlay> route;
    toolkit::SharedFuture<void> shown;
};

TEST_F(CaptureDiagnosticsDialogTest, ShowsIdentityAdviceAndDetailsWithoutLocalPaths) {
    // This test installs no localization scope, so the default locale is set before the dialog
    // opens.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    host.setMethodCallHandler([](toolkit::MethodCall) -> QCoro::Task<QCborValue> {
        QCborMap map = healthySnapshotMap();
        // One field differs from the healthy snapshot. It changes the system audio advice and
        // leaves the microphone without a recovery step.
        map.insert(QStringLiteral("screenPreflight"), QStringLiteral("notAllowed"));
        co_return QCborValue(map);
    });
    open();
    ASSERT_TRUE(waitUntil([&] { return !label("capture-diagnostics-identity").isEmpty(); }));
    EXPECT_EQ(label("capture-diagnostics-identity"),
              QStringLiteral("1.4.0+114 · direct\ncom.orvanta.app"));
    EXPECT_EQ(label("capture-diagnostics-system-audio"),
              QStringLiteral("System audio: Not confirmed by preflight; this does not establish a "
                             "denial"));
    EXPECT_EQ(label("capture-diagnostics-system-audio-step"),
              QStringLiteral("System audio next step: Contact support with the limited "
                             "diagnostics"));
    EXPECT_EQ(label("capture-diagnostics-microphone-step"),
              QStringLiteral("Microphone next step: No recovery action is indicated"));
    // Looked up directly, because label() returns the same empty string for a missing label and
    // for an empty one.
    EXPECT_EQ(route->findChild<QLabel*>(QStringLiteral("capture-diagnostics-last-failure")),
              nullptr);
    // The paths have a label of their own and must not turn up in the technical text.
    EXPECT_FALSE(label("capture-diagnostics-technical").contains(QStringLiteral("/opt/orvanta")));
    EXPECT_EQ(label("capture-diagnostics-paths"),
              QStringLiteral("/opt/orvanta\n/opt/orvanta/bin/orvanta"));

    QTest::mouseClick(route->findChild<QPushButton*>(QStringLiteral("capture-diagnostics-close")),
                      Qt::LeftButton);
    // Closing the dialog is what completes the task that show() returned.
    EXPECT_TRUE(waitUntil([&] { return shown.isFinished(); }));
}

TEST_F(CaptureDiagnosticsDialogTest, FailureShowsItsCodeInChineseAndRefreshShowsTheNewestRead) {
    // The chosen language is Chinese; the system locale (English) does not count.
    new LocalizationScope(&window, QLocale(QLocale::Chinese, QLocale::China));
    open(); // no handler on the host: ENGINE_NOT_LINKED
    ASSERT_TRUE(waitUntil([&] { return !label("capture-diagnostics-error").isEmpty(); }));
    // The sentence is translated; the code beneath it stays as it is.
    EXPECT_EQ(label("capture-diagnostics-error"),
              QStringLiteral("无法读取原生诊断\nENGINE_NOT_LINKED"));

    int reads = 0;
    // Installed only after the failed first read, so the refresh also has to bring the dialog out
    // of its error state.
    host.setMethodCallHandler([&reads](toolkit::MethodCall) -> QCoro::Task<QCborValue> {
        QCborMap map = healthySnapshotMap();
        // Writes the number of the read into the build field, so the identity label tells which
        // answer is on screen.
        map.insert(QStringLiteral("build"), ++reads);
        map.insert(QStringLiteral("lastCaptureFailure"),
                   failureMap(QStringLiteral("PERMISSION_DENIED")));
        co_return QCborValue(map);
    });
    auto* refresh = route->findChild<QPushButton*>(QStringLiteral("capture-diagnostics-refresh"));
    EXPECT_EQ(refresh->text(), QStringLiteral("刷新"));
    // Clicks three times without waiting in between, so reads may overlap and the last one has to
    // win.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(refresh, Qt::LeftButton);
    }
    ASSERT_TRUE(
        waitUntil([&] { return reads == 3 && !label("capture-diagnostics-identity").isEmpty(); }));
    // The +3 is the third read; a label left from an earlier answer would end in +1 or +2.
    EXPECT_EQ(label("capture-diagnostics-identity"),
              QStringLiteral("1.4.0+3 · direct\ncom.orvanta.app"));
    EXPECT_EQ(label("capture-diagnostics-system-audio-step"),
              QStringLiteral("系统音频下一步: 由你打开系统设置检查权限"));
    EXPECT_EQ(label("capture-diagnostics-last-failure"),
              QStringLiteral("#3 · start\nPERMISSION_DENIED\nAVFoundationErrorDomain · -11800"));
}

} // namespace
