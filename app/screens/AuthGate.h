#pragma once

#include "app/models/AuthRecoveryNotice.h"
#include "app/models/AuthStatus.h"
#include "app/models/SessionExpiryWarning.h"
#include "toolkit/state/Subscription.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace toolkit::state {
class ProviderContainer;
}

// Chooses the whole screen by the sign-in status: a progress spinner while it is unknown,
// the sign-in screen when signed out, the workspace while signed in, and the pending-confirmation
// and blocked sign-out pages. A refresh keeps the page of the status it started from, so the
// workspace stays mounted through the refresh of a signed-in user and is never mounted for the
// refresh of one whose session is not yet confirmed. Every page but the spinner is made when
// its status is entered and dropped when it is left. It also announces an approaching end of
// the sign-in.
class AuthGate : public QWidget {
    Q_OBJECT
public:
    enum class Route { progress, signIn, home, pendingConfirmation, signOutBlocked };

    explicit AuthGate(toolkit::state::ProviderContainer& container, QWidget* parent = nullptr);

    Route route() const { return m_route; }
    // The page shown now.
    QWidget* currentPage() const;

    // The route of a settled status; `refreshing` has none of its own.
    static Route routeFor(AuthStatus status);
    static QString routeName(Route route);

private:
    void show(AuthStatus status);
    QWidget* makePage(Route route);
    void applyNotice();
    void announceExpiry(SessionExpiryWarning warning);

    toolkit::state::ProviderContainer& m_container;
    QStackedLayout* m_pages;
    QWidget* m_progress;
    QPointer<QWidget> m_page; // the page of the current route, unless that is the spinner
    Route m_route = Route::progress;
    AuthStatus m_settled = AuthStatus::unknown; // the last status other than refreshing
    AuthRecoveryNotice m_notice = AuthRecoveryNotice::none;
    toolkit::state::Subscription m_status;
    toolkit::state::Subscription m_noticeSubscription;
    toolkit::state::Subscription m_expiry;
};
