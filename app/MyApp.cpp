/*
 * Builds the root widget and ties it to the state held in the provider container. The constructor
 * opens the subscriptions first, then the theme, then the widget tree from the gate outwards.
 * Later changes arrive through two callbacks: a locale goes to applyLocale and a sign-in status to
 * watchDeletionNotices. Both must cope with their first run as well as with repeats.
 */
#include "app/MyApp.h"

#include "app/core/DetachedTask.h"
#include "app/design_system/ThemeService.h"
#include "app/gen_l10n/LocalizationScope.h"
#include "app/gen_l10n/QtStandardTranslations.h"
#include "app/providers/AuthProviders.h"
#include "app/providers/DeletionNoticeProviders.h"
#include "app/providers/LocaleNotifier.h"
#include "app/providers/NativeApplicationLifecycleProvider.h"
#include "app/screens/AuthGate.h"
#include "app/widgets/DirectLaunchObserver.h"
#include "app/widgets/SessionActivityObserver.h"
#include "toolkit/state/ProviderContainer.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

MyApp::MyApp(toolkit::state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_qtTranslations(std::make_unique<QtStandardTranslations>()) {
    setObjectName(QStringLiteral("my-app"));
    setWindowTitle(kTitle);

    m_lifecycle = container.listen(nativeApplicationLifecycleProvider, [](const auto&) {});
    // The gate built further down looks for the text table that applyLocale creates, so this
    // subscription has to stay ahead of it.
    m_locale = container.listen(
        localeProvider, [this](const AppLocale& locale) { applyLocale(locale.toQLocale()); }, true);
    m_authStatus = container.listen(
        authStatusProvider, [this](const AuthStatus& status) { watchDeletionNotices(status); },
        true);

    // The cast gives null when the running instance is not a QApplication; m_theme then stays
    // null.
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        m_theme = new ThemeService(*application, ThemeBrightness::overridden(), this);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made below the root first, so that its first page finds the root's text table.
    auto* gate = new AuthGate(container, this);
    // The callbacks copy this pointer, so the container must outlive the widget tree.
    auto* session = &container;
    layout->addWidget(new SessionActivityObserver(
        [session] { return session->read(authStatusProvider); },
        [session] {
            // The callback is a plain function and cannot await the report, so the task is handed
            // over to run by itself.
            runDetached(session->notifier(authStateNotifierProvider).recordUserActivity(),
                        QStringLiteral("Activity report"));
        },
        new DirectLaunchObserver(container, gate)));
}

// Defaulted here because deleting m_qtTranslations needs the complete type, which the header only
// forward-declares.
MyApp::~MyApp() = default;

void MyApp::applyLocale(const QLocale& locale) {
    const QLocale supported = LocaleNotifier::supportedLocale(locale);
    m_qtTranslations->apply(supported);
    setLocale(supported);
    // The first run creates the table as a child of this widget; later runs switch that same
    // object, so views holding it need not look it up again.
    if (m_localization) {
        m_localization->setLocale(supported);
    } else {
        m_localization = new LocalizationScope(this, supported);
    }
}

// An empty m_watchingRegistration equals neither true nor false, so the first status subscribes in
// either case. Starting signed out stores false; a second signed-out status returns early, and
// authenticated then switches to the registration cell.
void MyApp::watchDeletionNotices(AuthStatus status) {
    const bool registration = status == AuthStatus::authenticated;
    if (m_watchingRegistration == registration) {
        return;
    }
    m_watchingRegistration = registration;
    // Subscribe to the new cell before letting go of the old one.
    toolkit::state::Subscription next =
        registration ? m_container.listen(deletionNoticeRegistrationProvider, [](const auto&) {})
                     : m_container.listen(deletionNoticeLifecycleProvider, [](const auto&) {});
    m_deletionNotices = std::move(next);
}

// The theme's background under every screen. Taken from the application palette: the window
// itself is given a see-through colour, which its palette passes down to this widget.
void MyApp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QApplication::palette().color(QPalette::Window));
}
