/*
 * Maps the sign-in status to one of five pages held in a stacked layout. The constructor builds
 * the pages and then listens to authStatusProvider; each status goes through route, which
 * remembers it unless it is a refresh and shows what page returns.
 */
#include "app/widgets/AuthGate.h"

#include "app/providers/AuthProviders.h"
#include "toolkit/state/ProviderContainer.h"

#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

QWidget* namedPage(const QString& name) {
    auto* page = new QWidget;
    page->setObjectName(name);
    return page;
}

QWidget* progressPage() {
    auto* page = namedPage(QStringLiteral("auth-gate-progress"));
    auto* layout = new QVBoxLayout(page);
    auto* spinner = new QProgressBar(page);
    // A minimum and maximum of 0 put QProgressBar in its busy state, with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    layout->addStretch();
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

} // namespace

AuthGate::AuthGate(toolkit::state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_pages(new QStackedLayout(this))
    , m_progress(progressPage())
    , m_signIn(namedPage(QStringLiteral("auth-gate-sign-in")))
    , m_home(namedPage(QStringLiteral("auth-gate-home")))
    , m_pendingConfirmation(namedPage(QStringLiteral("auth-gate-pending-confirmation")))
    , m_signOutBlocked(namedPage(QStringLiteral("auth-gate-sign-out-blocked"))) {
    setObjectName(QStringLiteral("auth-gate"));
    for (QWidget* each : {m_progress, m_signIn, m_home, m_pendingConfirmation, m_signOutBlocked}) {
        // Adding a page also makes it a child of this gate, which then owns it.
        m_pages->addWidget(each);
    }
    // Comes after the loop, because route calls setCurrentWidget, which needs a page already in
    // the layout.
    m_status = container.listen(
        authStatusProvider, [this](const AuthStatus& status) { route(status); }, true);
}

QWidget* AuthGate::currentPage() const {
    return m_pages->currentWidget();
}

QWidget* AuthGate::page(AuthStatus status) {
    switch (status) {
    case AuthStatus::refreshing:
        // Goes one level deep at most, since m_settled never holds refreshing. After
        // authenticated, a refresh resolves to m_home; a refresh as the first status resolves
        // through unknown to m_progress.
        return page(m_settled);
    case AuthStatus::authenticated:
        return m_home;
    case AuthStatus::localStorageBlocked:
        return m_signOutBlocked;
    case AuthStatus::pendingConfirmation:
        return m_pendingConfirmation;
    case AuthStatus::unauthenticated:
        return m_signIn;
    case AuthStatus::unknown:
        break;
    }
    return m_progress;
}

void AuthGate::route(AuthStatus status) {
    if (status != AuthStatus::refreshing) {
        m_settled = status;
    }
    m_pages->setCurrentWidget(page(status));
}
