/*
 * Turns the sign-in status into the one page that fills the window. Status changes reach `show`,
 * which maps the last settled status to a route, drops the old page and has `makePage` build the
 * next; the spinner page alone is permanent. Recovery notices are kept in `m_notice` and passed on
 * by `applyNotice`, both when they change and when a page is made. Expiry warnings go separately
 * to a snack bar. Pages act on the sign-in through the container's notifier, and the resulting
 * status change brings the next page.
 */
#include "app/screens/AuthGate.h"

#include "app/core/DetachedTask.h"
#include "app/gen_l10n/L10n.h"
#include "app/providers/AuthProviders.h"
#include "app/screens/SignInColumn.h"
#include "app/screens/home/HomeScreen.h"
#include "app/screens/home/HomeScreenBinding.h"
#include "app/widgets/LocalSignOutBlockedView.h"
#include "app/widgets/PendingConfirmationView.h"
#include "app/widgets/ProgressSpinner.h"
#include "app/widgets/SnackBar.h"
#include "toolkit/state/ProviderContainer.h"

#include <QLoggingCategory>
#include <QStackedLayout>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcAuthGate, "orvanta.app.AuthGate")

namespace {

QWidget* gateProgressPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("auth-gate-progress"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new ProgressSpinner(false, page), 0, Qt::AlignCenter);
    return page;
}

} // namespace

AuthGate::AuthGate(toolkit::state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_pages(new QStackedLayout(this))
    , m_progress(gateProgressPage()) {
    setObjectName(QStringLiteral("auth-gate"));
    // The first widget added to a stacked layout becomes the current one, so the spinner is
    // visible before any status arrives.
    m_pages->addWidget(m_progress);
    // Read directly, because the subscription below reports only later changes. This has to happen
    // before the status subscription, which may build a page that needs the notice.
    m_notice = container.read(authRecoveryNoticeProvider);
    m_noticeSubscription =
        container.listen(authRecoveryNoticeProvider, [this](const AuthRecoveryNotice& notice) {
            m_notice = notice;
            applyNotice();
        });
    // Only changes count: the warning held when the gate first shows is not announced.
    m_expiry =
        container.listen(authSessionExpiryWarningProvider,
                         [this](const SessionExpiryWarning& warning) { announceExpiry(warning); });
    // Subscribed last and with the current status delivered at once, so the first page is made
    // inside this call, when the other members are ready.
    m_status = container.listen(
        authStatusProvider, [this](const AuthStatus& status) { show(status); }, true);
}

QWidget* AuthGate::currentPage() const {
    return m_pages->currentWidget();
}

// `show` never passes `refreshing`, since it replaces it with the settled status. The case is here
// for other callers and gives the spinner, as `unknown` does.
AuthGate::Route AuthGate::routeFor(AuthStatus status) {
    switch (status) {
    case AuthStatus::authenticated:
        return Route::home;
    case AuthStatus::localStorageBlocked:
        return Route::signOutBlocked;
    case AuthStatus::pendingConfirmation:
        return Route::pendingConfirmation;
    case AuthStatus::unauthenticated:
        return Route::signIn;
    case AuthStatus::refreshing:
    case AuthStatus::unknown:
        break;
    }
    return Route::progress;
}

// These names also form the page's object name, so `Route::signIn` yields "auth-gate-sign-in".
// Changing one changes what style sheets or lookups by object name would match.
QString AuthGate::routeName(Route route) {
    switch (route) {
    case Route::progress:
        return QStringLiteral("progress");
    case Route::signIn:
        return QStringLiteral("sign-in");
    case Route::home:
        return QStringLiteral("home");
    case Route::pendingConfirmation:
        return QStringLiteral("pending-confirmation");
    case Route::signOutBlocked:
        return QStringLiteral("sign-out-blocked");
    }
    return {};
}

void AuthGate::show(AuthStatus status) {
    // Going from authenticated to refreshing and back leaves `m_settled` at authenticated, so the
    // route stays home and the page is not rebuilt. Refreshing straight from unknown keeps the
    // spinner.
    if (status != AuthStatus::refreshing) {
        m_settled = status;
    }
    const Route next = routeFor(m_settled);
    // An equal route is not enough: `m_page` turns null if the page was destroyed elsewhere, and
    // then it is built again. The spinner route has no page of its own, so null is normal there.
    if (next == m_route && (m_page || next == Route::progress)) {
        return;
    }
    // Later: a click on the old page may still be on the stack.
    if (m_page) {
        // Taken out and hidden at once, because the deletion waits for the event loop and the old
        // page would otherwise remain a visible child of the gate.
        m_pages->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
    }
    m_route = next;
    m_page = makePage(next);
    if (m_page) {
        m_page->setObjectName(QStringLiteral("auth-gate-") + routeName(next));
        m_pages->addWidget(m_page);
    }
    // Runs before the page becomes current, so it first appears with its notice already set.
    applyNotice();
    m_pages->setCurrentWidget(m_page ? m_page.data() : m_progress);
    qCInfo(lcAuthGate).noquote() << QStringLiteral("showing") << routeName(next);
}

// Builds the page for a route as a child of the gate. Null stands for the spinner, which `show`
// puts in its place.
QWidget* AuthGate::makePage(Route route) {
    switch (route) {
    case Route::progress:
        return nullptr;
    case Route::signIn:
        return new SignInColumn(m_container, this);
    case Route::home: {
        auto* home = new HomeScreen(m_container, this);
        // The session engine answers the screen's requests, sign-out included: a running
        // session is ended and saved before the account goes.
        try {
            // If binding throws a standard exception, the screen is kept and its sign-out request
            // goes straight to `logout`. Other exception types are not caught here.
            HomeScreenBinding::bind(home, m_container);
        } catch (const std::exception& error) {
            // Without the host's channels there is no session to run; the workspace still
            // shows, and signing out is the plain sign-out.
            qCWarning(lcAuthGate) << "workspace without its session engine:" << error.what();
            auto* container = &m_container;
            // `home` is the context object, so the connection ends with the screen. The container
            // is held by pointer and must outlive the page.
            connect(home, &HomeScreen::logoutRequested, home, [container] {
                runDetached(container->notifier(authStateNotifierProvider).logout(),
                            QStringLiteral("Sign-out"));
            });
        }
        return home;
    }
    case Route::pendingConfirmation: {
        auto* container = &m_container;
        // The callbacks hold the container and not the gate, and look up the notifier at each use.
        // The work is detached, as a status change may drop this view before the task ends.
        return new PendingConfirmationView(
            [container] {
                runDetached(container->notifier(authStateNotifierProvider).logout(),
                            QStringLiteral("Sign-out"));
            },
            [container] {
                runDetached(container->notifier(authStateNotifierProvider).retryAuthentication(),
                            QStringLiteral("Sign-in retry"));
            },
            this);
    }
    case Route::signOutBlocked: {
        auto* container = &m_container;
        return new LocalSignOutBlockedView(
            [container] {
                // The task is returned, not detached, so the view gets the result: true when the
                // local sign-out succeeded, false when it is still blocked or was superseded.
                return container->notifier(authStateNotifierProvider).retryLocalSignOut();
            },
            this);
    }
    }
    return nullptr;
}

// Only the sign-in and pending-confirmation pages take a notice. For other pages, or none, both
// casts give null and the notice waits in `m_notice` for the next page.
void AuthGate::applyNotice() {
    if (auto* signIn = qobject_cast<SignInColumn*>(m_page.data())) {
        signIn->setNotice(m_notice);
    } else if (auto* pending = qobject_cast<PendingConfirmationView*>(m_page.data())) {
        pending->setNotice(m_notice);
    }
}

// Called once per reported change, so a session that moves from the one-day to the fifteen-minute
// stage gives two messages. A return to `none` shows nothing.
void AuthGate::announceExpiry(SessionExpiryWarning warning) {
    switch (warning) {
    case SessionExpiryWarning::withinOneDay:
        SnackBar::show(
            this, L10n::pickFor(this, QStringLiteral("Your login session expires within 24 hours"),
                                QStringLiteral("登录会话将在 24 小时内到期")));
        break;
    case SessionExpiryWarning::withinFifteenMinutes:
        SnackBar::show(this,
                       L10n::pickFor(this,
                                     QStringLiteral("Your login session expires within 15 minutes"),
                                     QStringLiteral("登录会话将在 15 分钟内到期")));
        break;
    case SessionExpiryWarning::none:
        break;
    }
}
