/*
 * Drives the diagnostics and update items of the settings screen: their place in the cards, the
 * overlays they open, the switch that is kept across a restart and the link that a manual download
 * launches. A typical test signs in, makes the screen, waits for it, clicks an item and then polls
 * the window for the visible overlay. The journal's folder and the version service are overrides
 * in the container, so they have to be set before the screen is made, and the folder again after a
 * restart.
 */
#include "app/providers/LaunchJournalProviders.h"
#include "app/providers/VersionProviders.h"
#include "app/screens/settings/DirectDiagnosticsSetting.h"
#include "app/screens/settings/SettingsSwitch.h"
#include "app/services/version/VersionCheckService.h"
#include "app/widgets/ModalOverlay.h"
#include "app/widgets/NativeDesktopUpdateSettings.h"
#include "tests/app/screens/settings/SettingsFixture.h"
#include "tests/fake_service/VersionEndpoints.h"

#include <QCheckBox>
#include <QLabel>

namespace {

using testsupport::waitUntil;

// The settings screen with the diagnostics journal in a folder that survives a restart.
class SettingsDiagnosticsTest : public SettingsFixture {
protected:
    // The base class is constructed first, so the container already exists here. Moving its
    // creation out of the base constructor would break this call.
    SettingsDiagnosticsTest() { keepJournal(); }

    void keepJournal() {
        container->overrideWith(directLaunchJournalFolderProvider,
                                dir.filePath(QStringLiteral("journal")));
    }
    SettingsSwitch* diagnosticsSwitch() const {
        return child<SettingsSwitch>(screen, "direct-diagnostics-switch");
    }
    ModalOverlay* visibleRoute(const char* name) const {
        // More than one overlay can bear the same name, for instance one that is closed but not
        // yet destroyed. The loop therefore passes over hidden ones, where findChild() might
        // return such a leftover.
        for (auto* route : window.findChildren<ModalOverlay*>(QString::fromLatin1(name))) {
            if (route->isVisible()) {
                return route;
            }
        }
        return nullptr;
    }
};

TEST_F(SettingsDiagnosticsTest, TheItemsStandInTheirSections) {
    signIn();
    makeScreen();
    waitReady();
    // The item is looked up beneath its card and not beneath the whole screen, so an item moved to
    // another card fails even though it is still visible.
    const auto within = [&](const char* card, const char* name) {
        const QWidget* section = child(screen, card);
        return section && child(section, name) && child(section, name)->isVisible();
    };
    EXPECT_TRUE(within("settings-transcription", "settings-capture-diagnostics"));
    EXPECT_TRUE(within("settings-data", "direct-diagnostics-setting"));
    EXPECT_TRUE(within("settings-about", "native-update-settings"));
    EXPECT_TRUE(within("settings-about", "native-update-check"));
    // The about card's panel reads the host's configured updater.
    EXPECT_TRUE(waitUntil([&] {
        return text(screen, "native-update-status") ==
               QStringLiteral("Ready to check in-app updates");
    }));
}

TEST_F(SettingsDiagnosticsTest, TheDiagnosticsRowIsASwitchRowThatFollowsTheInterfaceLanguage) {
    signIn();
    followInterfaceLocale();
    makeScreen();
    waitReady();
    // The same switch as the floating-mode row, and no check box anywhere on the page.
    ASSERT_NE(diagnosticsSwitch(), nullptr);
    EXPECT_NE(child<SettingsSwitch>(screen, "settings-auto-floating-switch"), nullptr);
    EXPECT_TRUE(screen->findChildren<QCheckBox*>().isEmpty());
    // Equal size hints show that the two rows use the switch at the same size.
    EXPECT_EQ(diagnosticsSwitch()->sizeHint(),
              child<SettingsSwitch>(screen, "settings-auto-floating-switch")->sizeHint());

    const struct {
        AppLocale locale;
        const char* title;
        const char* subtitlePrefix;
    } languages[] = {
        {AppLocale::zhCN(), "启动与升级诊断（可选）", "默认关闭。开启后，在登录后发送版本"},
        {AppLocale::enUS(), "Launch and update diagnostics (optional)",
         "Off by default. When enabled, share versions"},
        {AppLocale::zhCN(), "启动与升级诊断（可选）", "默认关闭。开启后，在登录后发送版本"},
    };
    for (const auto& row : languages) {
        // Chinese comes twice, so the texts are seen to change in both directions, and Chinese is
        // still in force when the consent question opens. The texts are read with no wait, so they
        // must follow within the call.
        container->notifier(localeProvider).setLocale(row.locale);
        EXPECT_EQ(text(screen, "direct-diagnostics-title"), QString::fromUtf8(row.title));
        // Only the start of the subtitle is compared, so its later wording can change without
        // touching this table.
        EXPECT_TRUE(text(screen, "direct-diagnostics-subtitle")
                        .startsWith(QString::fromUtf8(row.subtitlePrefix)))
            << text(screen, "direct-diagnostics-subtitle").toStdString();
    }

    // The consent question opened now speaks the language switched to.
    diagnosticsSwitch()->click();
    ModalOverlay* consent = nullptr;
    // The assignment inside the condition is intended: it keeps the overlay that the successful
    // poll found, so that its buttons can be reached afterwards.
    ASSERT_TRUE(waitUntil([&] { return (consent = visibleRoute("direct-diagnostics-consent")); }));
    EXPECT_EQ(consent->findChild<QPushButton*>(QStringLiteral("direct-diagnostics-allow"))->text(),
              QStringLiteral("允许诊断"));
    consent->findChild<QPushButton*>(QStringLiteral("direct-diagnostics-keep-off"))->click();
    EXPECT_TRUE(waitUntil([&] { return !visibleRoute("direct-diagnostics-consent"); }));
    // A click on the switch only opens the question. The answer decides its state, so after a
    // refusal it is still off.
    EXPECT_FALSE(diagnosticsSwitch()->isChecked());
}

TEST_F(SettingsDiagnosticsTest, TheDiagnosticsSwitchIsKeptAcrossARestart) {
    signIn();
    makeScreen();
    waitReady();
    ASSERT_NE(diagnosticsSwitch(), nullptr);
    EXPECT_FALSE(diagnosticsSwitch()->isChecked());
    diagnosticsSwitch()->click();
    ModalOverlay* consent = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (consent = visibleRoute("direct-diagnostics-consent")); }));
    consent->findChild<QPushButton*>(QStringLiteral("direct-diagnostics-allow"))->click();
    // The answer is handled some time after the click, so the test waits for the switch to turn on
    // before it restarts; otherwise there might be nothing to keep yet.
    ASSERT_TRUE(waitUntil([&] { return diagnosticsSwitch()->isChecked(); }));

    // The old screen goes first, so that none is left working with the state of the previous run.
    // After the restart keepJournal() has to precede makeScreen(), or the new screen would not
    // look in the folder that holds the answer.
    delete screen;
    restartWithSettings();
    keepJournal();
    signIn();
    makeScreen();
    waitReady();
    // A wait is used because the kept state may reach the switch only after the screen is ready.
    EXPECT_TRUE(waitUntil([&] { return diagnosticsSwitch()->isChecked(); }));
}

TEST_F(SettingsDiagnosticsTest, TheCaptureItemOpensTheDiagnosticsDialog) {
    signIn();
    makeScreen();
    waitReady();
    clickItem("settings-capture-diagnostics");
    ModalOverlay* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleRoute("capture-diagnostics-dialog")); }));
    // Every open starts a read that ends in the host's answer or its failure.
    EXPECT_TRUE(waitUntil([&] {
        // A label counts only when it exists, is visible and has text. Either label will do, since
        // the outcome depends on the host, but a read that never ends fills neither and fails the
        // test.
        const auto filled = [&](const char* name) {
            auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
            return label && label->isVisible() && !label->text().isEmpty();
        };
        return filled("capture-diagnostics-identity") || filled("capture-diagnostics-error");
    }));
    dialog->findChild<QPushButton*>(QStringLiteral("capture-diagnostics-close"))->click();
    EXPECT_TRUE(waitUntil([&] { return !visibleRoute("capture-diagnostics-dialog"); }));
}

TEST_F(SettingsDiagnosticsTest, AManualDownloadOpensTheLinkOfAFreshCheck) {
    fakeservice::VersionEndpoints versions{service, endpoints};
    container->overrideWith(versionCheckServiceProvider, [this](toolkit::state::Ref&) {
        VersionCheckService::Dependencies deps;
        deps.apiBaseUrl = service.apiBaseUrl();
        deps.platform = QStringLiteral("linux");
        // The running version reports itself as 2.3.0, below the 2.4.0 in both answers, so each
        // check has a newer version to offer.
        deps.versionLoader = [] { return std::optional<QString>(QStringLiteral("2.3.0")); };
        deps.buildNumberLoader = [] { return std::optional<QString>(QStringLiteral("41")); };
        return std::make_shared<VersionCheckService>(std::move(deps));
    });
    signIn();
    makeScreen();
    waitReady();

    // An answer without a link opens nothing.
    versions.latest = {QStringLiteral("2.4.0"), 50, false, std::nullopt, std::nullopt};
    // The handler is called on the screen's state and run to its end, so no button is needed and
    // the opener can be examined as soon as the snack bar has appeared.
    testsupport::runCoro(screen->state().handleManualNativeDownload());
    EXPECT_TRUE(waitSnack(QStringLiteral("No download link available")));
    EXPECT_TRUE(opener->launched().empty());

    const QString link = QStringLiteral("https://downloads.example.test/orvanta-2.4.0.deb");
    versions.latest = {QStringLiteral("2.4.0"), 50, false, link, std::nullopt};
    // The second call has to ask the service again: the answer to the first had no link, so
    // reusing it would open nothing.
    testsupport::runCoro(screen->state().handleManualNativeDownload());
    // Exactly one launch is expected over both calls, as the first added none.
    ASSERT_EQ(opener->launched().size(), 1);
    EXPECT_EQ(opener->launched().front().toString(), link);
}

} // namespace
