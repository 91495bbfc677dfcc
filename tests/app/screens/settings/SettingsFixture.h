/*
 * Sets up the settings screen tests on one preference store and one database file, both of which
 * stay the same when the container is restarted. The constructor creates the storage and database
 * first, because restartWithSettings() puts the database on the container as an override. A test
 * then signs in, builds the screen, waits until it is ready, and works with items, dialogs and
 * snack bars by object name. The helpers that assert return from themselves alone, so a test goes
 * on after a failure inside them.
 */
#pragma once

#include "app/core/database/AppDatabase.h"
#include "app/core/database/AppDatabaseProvider.h"
#include "app/core/database/HistoryEntriesCompanion.h"
#include "app/providers/CaptionSessionProviders.h"
#include "app/providers/EmbeddingProviders.h"
#include "app/providers/LocaleNotifier.h"
#include "app/providers/TerminologyProviders.h"
#include "app/screens/settings/SettingsItem.h"
#include "app/screens/settings/SettingsScreen.h"
#include "app/screens/settings/SettingsScreenState.h"
#include "app/widgets/SnackBar.h"
#include "tests/app/screens/ScreenFixture.h"
#include "tests/fake_service/ConsentEndpoints.h"
#include "tests/fake_service/DeletionEndpoints.h"
#include "tests/host/quit/QuitRig.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

// The settings screen over the real cells: a signed-in user of the fake service (with its
// consent and deletion endpoints), a real database file, a preference store the test reads,
// and a root stand-in that switches the text table whenever the interface locale changes.
// The host's real channels on the other end of the messenger; they outlive every container.
struct SettingsHost {
    hosttest::QuitRig host;
};

// Bases are built in the order listed and destroyed in reverse. SettingsHost must therefore stay
// first, or the messenger would go while a container still points to it.
class SettingsFixture : protected SettingsHost, public ScreenFixture {
protected:
    SettingsFixture() {
        storage = std::make_shared<SecureStorageService>(keychain, preferences);
        database = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("db.sqlite")));
        restartWithSettings();
    }
    ~SettingsFixture() override {
        // Dialogs over the window go with it; nothing may outlive the cells they read.
        delete screen;
    }

    // The overrides come after restart() so that they apply to the container it leaves in place.
    // The terminology store and the locale service are new objects over the same preferences, so
    // stored values are still there after a restart.
    void restartWithSettings() {
        restart();
        container->overrideWith(appDatabaseProvider, database);
        container->overrideWith(binaryMessengerProvider, &host.library());
        container->overrideWith(terminologyStoreProvider,
                                std::make_shared<TerminologyStore>(preferences));
        // The lambda reads systemLocale when it is called, so a test can change that field after
        // the container is set up.
        container->overrideWith(
            localeServiceProvider,
            std::make_shared<LocaleService>(preferences, [this] { return systemLocale; }));
    }

    void signIn() {
        settle();
        ASSERT_TRUE(testsupport::runCoro(notifier().login(kScreenEmail, kScreenPassword)));
    }

    // The root's part: the text table follows the interface locale.
    void followInterfaceLocale() {
        // Kept in a member so that the subscription lasts beyond this call.
        localeSubscription = container->listen(
            localeProvider,
            [this](const AppLocale& locale) { scope->setLocale(locale.toQLocale()); }, true);
    }

    SettingsScreen* makeScreen() {
        screen = new SettingsScreen(*container, &window);
        // A widget takes one layout, so a second screen or page in the window reuses the first.
        if (!window.layout()) {
            new QVBoxLayout(&window);
        }
        window.layout()->addWidget(screen);
        window.show();
        return screen;
    }
    // False before makeScreen() as well, so waiting without a screen fails on the timeout and does
    // not crash.
    bool ready() const { return screen && !screen->state().busy(); }
    void waitReady() {
        ASSERT_TRUE(testsupport::waitUntil([&] { return ready(); }));
    }

    SettingsItem* item(const char* name) const { return child<SettingsItem>(screen, name); }
    void clickItem(const char* name) {
        SettingsItem* found = item(name);
        ASSERT_NE(found, nullptr);
        ASSERT_TRUE(found->isVisible()) << name;
        found->click();
    }

    // The dialog of that name once it is open.
    template <typename D = QDialog> D* waitDialog(const char* name) {
        D* found = nullptr;
        testsupport::waitUntil([&] {
            found = window.findChild<D*>(QString::fromLatin1(name));
            return found && found->isVisible();
        });
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void press(QWidget* dialog, const char* button) {
        ASSERT_NE(dialog, nullptr);
        auto* found = dialog->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(found, nullptr) << button;
        found->click();
    }

    // An empty string means that no snack bar is showing.
    QString snack() {
        const SnackBar* bar = SnackBar::current(&window);
        return bar ? bar->text() : QString();
    }
    bool waitSnack(const QString& expected) {
        return testsupport::waitUntil([&] { return snack() == expected; });
    }

    void addHistory(const QString& userId) {
        testsupport::runCoro(database->addHistoryEntry(HistoryEntriesCompanion::insert(
            1000, QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("hello"),
            QStringLiteral("你好"), userId)));
    }
    // Counts the rows of all users, read from the database and not from the screen.
    int historyRows() {
        return testsupport::runCoro(database->run<int>([](SQLite::Database& db) {
            return db.execAndGet("SELECT count(*) FROM history_entries").getInt();
        }));
    }

    int withdrawalRevision() { return container->read(realtimeWithdrawalRevisionProvider); }

    // Googletest builds a new fixture object for each test, so each has its own directory and
    // database file.
    QTemporaryDir dir;
    QLocale systemLocale = QLocale(QLocale::English, QLocale::UnitedStates);
    std::shared_ptr<toolkit::InMemoryPreferences> preferences =
        std::make_shared<toolkit::InMemoryPreferences>();
    std::shared_ptr<AppDatabase> database;
    // Built from service and endpoints of the base class, which exist before these members and
    // outlive them.
    fakeservice::ConsentEndpoints consents{service, endpoints};
    fakeservice::DeletionEndpoints deletions{service, endpoints};
    toolkit::state::Subscription localeSubscription;
    SettingsScreen* screen = nullptr;
};
