#pragma once

#include "app/models/AuthStatus.h"
#include "toolkit/state/Subscription.h"

#include <QWidget>

#include <optional>

class QStackedLayout;

namespace toolkit::state {
class ProviderContainer;
}

// Chooses the whole screen by the sign-in status: a progress spinner while it is unknown,
// the sign-in area when signed out, the workspace while signed in, and the pending-confirmation
// and blocked sign-out pages. A refresh keeps the page of the status it started from, so the
// workspace stays mounted through the refresh of a signed-in user and is never mounted for the
// refresh of one whose session is not yet confirmed.
class AuthGate : public QWidget {
    Q_OBJECT
public:
    explicit AuthGate(toolkit::state::ProviderContainer& container, QWidget* parent = nullptr);

    // The page shown now; its object name tells the route ("auth-gate-progress", ...).
    QWidget* currentPage() const;

private:
    void route(AuthStatus status);
    QWidget* page(AuthStatus status);

    AuthStatus m_settled = AuthStatus::unknown; // the last status other than refreshing
    QStackedLayout* m_pages;
    QWidget* m_progress;
    QWidget* m_signIn;
    QWidget* m_home;
    QWidget* m_pendingConfirmation;
    QWidget* m_signOutBlocked;
    toolkit::state::Subscription m_status;
};
