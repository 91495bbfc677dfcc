/*
 * Runs the MyApp root over a container with in-memory plug-ins and the fake service, and checks
 * its language, its deletion notice cells and its background. The two deletion notice cells are
 * replaced by stubs that count creation and disposal, so a test can tell which one the root
 * currently keeps alive. Language tests store a choice first, then have the locale cell read it,
 * and compare the texts of views placed below the root.
 */
#include "app/MyApp.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/DeletionNoticeProviders.h"
#include "app/providers/LocaleNotifier.h"
#include "app/widgets/AISummaryLoadingWidget.h"
#include "app/widgets/ErrorHandlerWidget.h"
#include "tests/fake_service/AuthEndpoints.h"
#include "tests/support/CoroTest.h"
#include "toolkit/channels/InProcessMessengerPair.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"
#include "toolkit/state/ProviderContainer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

namespace {

// The root over the real cells, with in-memory plug-ins, a real messenger and the fake service.
class MyAppFixture : public ::testing::Test {
protected:
    MyAppFixture() {
        auto preferences = std::make_unique<toolkit::InMemoryPreferences>();
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
        // The registry owns the object from then on.
        m_preferences = preferences.get();
        m_plugins.setPreferences(std::move(preferences));
        m_endpoints.addAccount({QStringLiteral("user-1"), QStringLiteral("ada@example.test"),
                                QStringLiteral("pw"), QStringLiteral("Ada")});
        m_container.overrideWith(pluginRegistryProvider, &m_plugins);
        m_container.overrideWith(binaryMessengerProvider, &m_messengers.appSide());
        m_container.overrideWith(secureStorageServiceProvider,
                                 std::make_shared<SecureStorageService>(
                                     std::make_shared<toolkit::InMemorySecureStorage>(),
                                     std::make_shared<toolkit::InMemoryPreferences>()));
        m_container.overrideWith(authApiBaseUrlProvider, m_service.apiBaseUrl());
        // The created counter rises each time the cell is built and the disposed counter when it
        // is released, so their difference is the number of live cells. The ready task lets the
        // cell finish without real registration work.
        m_container.overrideWith(deletionNoticeRegistrationProvider,
                                 [this](toolkit::state::Ref& ref) -> QCoro::Task<void> {
                                     ++m_registrationsCreated;
                                     ref.onDispose([this] { ++m_registrationsDisposed; });
                                     return toolkit::state::detail::readyTask();
                                 });
        m_container.overrideWith(deletionNoticeLifecycleProvider,
                                 [this](toolkit::state::Ref& ref)
                                     -> QCoro::Task<std::optional<AccountDeletionNoticeState>> {
                                     ++m_lifecyclesCreated;
                                     ref.onDispose([this] { ++m_lifecyclesDisposed; });
                                     return toolkit::state::detail::readyTask(
                                         std::optional<AccountDeletionNoticeState>());
                                 });
    }

    // Changes the stored values only. A locale cell that already exists has to be invalidated or
    // told to load again before the new tag shows.
    void chooseLocale(const QString& tag) {
        m_preferences->setBool(LocaleNotifier::kFollowSystemLocaleKey, false);
        m_preferences->setString(LocaleNotifier::kAppLocaleKey, tag);
    }

    // Views somewhere below the root that take their texts from its table.
    struct Views {
        ErrorHandlerWidget* error;
        AISummaryLoadingWidget* summary;
    };
    // The layout gives both views to holder, and holder belongs to root, so the returned pointers
    // are valid only as long as root lives.
    Views addViews(MyApp& root) {
        auto* holder = new QWidget(&root);
        auto* layout = new QVBoxLayout(holder);
        Views views{new ErrorHandlerWidget(QStringLiteral("network down"), {}),
                    new AISummaryLoadingWidget(QStringLiteral("X"))};
        layout->addWidget(views.error);
        layout->addWidget(views.summary);
        root.layout()->addWidget(holder);
        return views;
    }

    fakeservice::FakeService m_service;
    fakeservice::AuthEndpoints m_endpoints{m_service};
    toolkit::PluginRegistry m_plugins;
    toolkit::InMemoryPreferences* m_preferences = nullptr;
    toolkit::InProcessMessengerPair m_messengers;
    // Declared after the plug-ins and messengers it holds pointers to, so it is destroyed before
    // them.
    toolkit::state::ProviderContainer m_container;
    int m_registrationsCreated = 0;
    int m_registrationsDisposed = 0;
    int m_lifecyclesCreated = 0;
    int m_lifecyclesDisposed = 0;
};

TEST_F(MyAppFixture, ViewsBelowTheRootSpeakTheChosenLanguageAndFollowAChange) {
    struct Case {
        const char* locale;
        const char* errorTitle;
        const char* summary;
        const char* switchedTo;
        const char* switchedTitle;
    };
    const Case cases[] = {
        {"en_US", "Network Connection Problem", "Generating X...", "zh", "网络连接问题"},
        {"zh_CN", "网络连接问题", "正在生成X...", "en", "Network Connection Problem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        chooseLocale(QString::fromUtf8(c.locale));
        toolkit::state::ProviderContainer& container = m_container;
        // Both passes share the fixture's container. Without this the second pass could start with
        // the locale cell the first pass left behind instead of the newly stored zh_CN.
        container.invalidate(localeProvider);
        MyApp root(container);
        const Views views = addViews(root);
        root.show();

        EXPECT_EQ(views.error->info().title, QString::fromUtf8(c.errorTitle));
        EXPECT_EQ(views.summary->messageText(), QString::fromUtf8(c.summary));

        chooseLocale(QString::fromUtf8(c.switchedTo));
        // Reloads while the views exist, so the checks below prove that existing widgets change
        // their texts, not just newly built ones. In the first pass the title goes from English to
        // Chinese.
        container.notifier(localeProvider).loadInitialLocale();
        EXPECT_EQ(views.error->info().title, QString::fromUtf8(c.switchedTitle));
        // Only a difference is required here; for the first pass, anything other than "Generating
        // X..." will do.
        EXPECT_NE(views.summary->messageText(), QString::fromUtf8(c.summary));
    }
}

TEST_F(MyAppFixture, SigningInAndOutSwitchesTheWatchedDeletionNoticeCell) {
    MyApp root(m_container);
    auto& auth = m_container.notifier(authStateNotifierProvider);
    // The stored session has to be resolved first. Only then does signed out mean a settled state,
    // in which the lifecycle cell exists and no registration has been made.
    testsupport::runFuture(auth.initializationFuture());
    EXPECT_FALSE(root.watchesDeletionNoticeRegistration());
    EXPECT_TRUE(m_container.exists(deletionNoticeLifecycleProvider));
    EXPECT_EQ(m_registrationsCreated, 0);
    // Kept so that the last check can compare addresses: signing in and out must not rebuild the
    // views below the root.
    QWidget* gate = root.findChild<QWidget*>(QStringLiteral("auth-gate"));
    ASSERT_NE(gate, nullptr);

    ASSERT_TRUE(
        testsupport::runCoro(auth.login(QStringLiteral("ada@example.test"), QStringLiteral("pw"))));
    EXPECT_TRUE(root.watchesDeletionNoticeRegistration());
    EXPECT_EQ(m_registrationsCreated, 1);
    // The notice handling is released once nobody watches it.
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return m_lifecyclesDisposed == m_lifecyclesCreated; }));

    EXPECT_TRUE(testsupport::runCoro(auth.logout()));
    EXPECT_FALSE(root.watchesDeletionNoticeRegistration());
    EXPECT_TRUE(testsupport::waitUntil([&] { return m_registrationsDisposed == 1; }));
    EXPECT_EQ(m_registrationsCreated, 1);
    // Signing out brings the lifecycle cell back. If one was built at the start and released at
    // sign-in, a second one now gives 2 - 1 = 1. Using the difference also tolerates extra
    // rebuilds, provided each was released.
    EXPECT_EQ(m_lifecyclesCreated - m_lifecyclesDisposed, 1);
    // The views below the root stay the same.
    EXPECT_EQ(root.findChild<QWidget*>(QStringLiteral("auth-gate")), gate);
}

TEST_F(MyAppFixture, PaintsTheThemeBackgroundInsideASeeThroughWindow) {
    QWidget window;
    QPalette seeThrough = window.palette();
    seeThrough.setColor(QPalette::Window, Qt::transparent);
    window.setPalette(seeThrough);
    // A child inherits the transparent Window colour from its parent's palette, so the root has to
    // take its background from elsewhere. The window owns the root and deletes it.
    auto* root = new MyApp(m_container, &window);
    root->resize(200, 200);
    // The pixel is near the corner, and name() without an argument gives only red, green and blue,
    // so alpha takes no part in the comparison.
    EXPECT_EQ(root->grab().toImage().pixelColor(1, 1).name(),
              QApplication::palette().color(QPalette::Window).name());
}

} // namespace
