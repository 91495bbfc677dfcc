/*
 * Base for screen tests that need sign-in. The constructor registers one account on the fake
 * service and calls restart(), which builds a container whose overrides point at the fixture's own
 * service, storage, scheduler and link opener. A test drives views with click() and type(), then
 * reads back labels, the auth status or the keychain. Those shared objects live as long as the
 * fixture, so what a sign-in stored is still there for the container that a later restart() makes.
 */
#pragma once

#include "app/config/UrlLauncherService.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/UrlLauncherServiceProvider.h"
#include "app/services/SecureStorageService.h"
#include "tests/fake_service/AuthEndpoints.h"
#include "tests/fake_service/FakeService.h"
#include "tests/fake_service/ManualScheduler.h"
#include "tests/support/CoroTest.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"
#include "toolkit/plugins/secure_storage/InMemorySecureStorage.h"
#include "toolkit/plugins/url_launcher/FakeUrlLauncher.h"
#include "toolkit/state/ProviderContainer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

using namespace std::chrono_literals;

inline const QString kScreenEmail = QStringLiteral("ada@example.test");
inline const QString kScreenPassword = QStringLiteral("correct-horse-battery");

// The real sign-in state over the fake service, an in-memory keychain and preference store and
// virtual time, in a container the screens read; `window` carries an English text table.
class ScreenFixture : public ::testing::Test {
protected:
    ScreenFixture() {
        // The service and the container get their clock from the same scheduler, so both sides
        // agree on the time.
        endpoints.clock = scheduler->clock();
        endpoints.addAccount(
            {QStringLiteral("user-1"), kScreenEmail, kScreenPassword, QStringLiteral("Ada")});
        // Replaces the plain container from the member initializer, which has no overrides yet.
        restart();
        scope = new LocalizationScope(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        window.resize(900, 680);
    }

    // A new container over the same keychain, service and time: the program started again.
    // Views made on the old one must be gone first.
    void restart() {
        // The assignment builds the new container first and then destroys the old one, so
        // references taken from the old one, such as an earlier notifier(), must not be used
        // afterwards.
        container = std::make_unique<toolkit::state::ProviderContainer>();
        container->overrideWith(secureStorageServiceProvider, storage);
        container->overrideWith(authApiBaseUrlProvider, service.apiBaseUrl());
        container->overrideWith(authClockProvider, scheduler->clock());
        // The conversion to the base pointer shares ownership, so the container and the tests work
        // on one and the same scheduler.
        container->overrideWith(authSchedulerProvider, std::shared_ptr<Scheduler>(scheduler));
        // No background upgrade of a new sign-in: a restart must find what the sign-in stored.
        container->overrideWith(authStableSessionsEnabledProvider, false);
        container->overrideWith(
            urlLauncherServiceProvider,
            std::make_shared<UrlLauncherService>(
                opener,
                ExternalNavigationPolicy(DistributionChannel::direct,
                                         ServiceOrigin::parse(QStringLiteral("https://orvanta.app"),
                                                              QStringLiteral("test")))));
    }

    AuthStateNotifier& notifier() { return container->notifier(authStateNotifierProvider); }
    // Runs the initialization future of the current container's notifier to its end; after a
    // restart() it has to be called again, because the notifier is then a new one.
    void settle() { testsupport::runFuture(notifier().initializationFuture()); }
    AuthStatus status() { return container->read(authStatusProvider); }
    // Looks only for the presence of the entry, not at what it holds.
    bool storesSession() const {
        return keychain->value(SecureStorageService::kSessionV2).has_value();
    }
    // Searches the value under each key for a substring, so text embedded in a larger stored value
    // is found too. An empty text matches as soon as one key exists.
    bool keychainHolds(const QString& text) const {
        for (const QString& key : keychain->keys()) {
            if (keychain->value(key).value_or(QString()).contains(text)) {
                return true;
            }
        }
        return false;
    }

    // An answer that arrives late, so that what shows meanwhile can be seen.
    static fakeservice::Reply lateReply(int status, const nlohmann::json& body,
                                        std::chrono::milliseconds delay) {
        fakeservice::Reply reply = fakeservice::Reply::json(status, body);
        reply.delay = delay;
        return reply;
    }

    // The search covers all descendants, not just direct children. A missing widget is recorded as
    // a failure but does not stop the test, so callers must cope with null.
    template <typename W = QWidget> static W* child(const QWidget* root, const char* name) {
        W* found = root->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString text(const QWidget* root, const char* name) {
        const QLabel* label = child<QLabel>(root, name);
        return label ? label->text() : QString();
    }
    // isVisible() is also false when a parent is hidden, so the root has to be shown first.
    static bool shown(const QWidget* root, const char* name) {
        const QWidget* widget = child(root, name);
        return widget && widget->isVisible();
    }
    static void click(const QWidget* root, const char* name) {
        if (auto* button = child<QAbstractButton>(root, name)) {
            // ASSERT returns from this helper only; the calling test carries on after a disabled
            // button.
            ASSERT_TRUE(button->isEnabled()) << name;
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    static void type(const QWidget* root, const char* name, const QString& value) {
        if (auto* field = child<QLineEdit>(root, name)) {
            // Emptied first because key clicks insert at the cursor; the text then arrives
            // character by character, as from a keyboard.
            field->clear();
            QTest::keyClicks(field, value);
        }
    }

    // Declared before endpoints, which is constructed with a reference to it.
    fakeservice::FakeService service;
    fakeservice::AuthEndpoints endpoints{service};
    std::shared_ptr<fakeservice::ManualScheduler> scheduler =
        std::make_shared<fakeservice::ManualScheduler>();
    std::shared_ptr<toolkit::InMemorySecureStorage> keychain =
        std::make_shared<toolkit::InMemorySecureStorage>();
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(
        keychain, std::make_shared<toolkit::InMemoryPreferences>());
    std::shared_ptr<toolkit::FakeUrlLauncher> opener = std::make_shared<toolkit::FakeUrlLauncher>();
    // Declared before the window: the window's views go first, then the cells they read.
    std::unique_ptr<toolkit::state::ProviderContainer> container =
        std::make_unique<toolkit::state::ProviderContainer>();
    QWidget window;
    LocalizationScope* scope = nullptr;
};
