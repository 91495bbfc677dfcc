#pragma once

#include "app/models/AuthStatus.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/state/Subscription.h"

#include <QWidget>

namespace toolkit::state {
class ProviderContainer;
}

// Shows its one child unchanged. Once the main window is shown and the sign-in status is
// known, it records this run's launch in the launch journal (once, after the next frame,
// unless a framework error was reported), and flushes the journal whenever the user is or
// becomes signed in. Its failures never reach the child.
class DirectLaunchObserver : public QWidget {
    Q_OBJECT
public:
    DirectLaunchObserver(toolkit::state::ProviderContainer& container, QWidget* child,
                         QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

    bool scheduled() const { return m_scheduled; }
    // Valid once the observation has started.
    toolkit::SharedFuture<void> observation() const { return m_observation; }

private:
    void maybeSchedule();
    void onStatus(AuthStatus status);
    bool launchErrorObserved() const;
    QCoro::Task<void> observe();
    QCoro::Task<void> flushAfterObservation();

    toolkit::state::ProviderContainer& m_container;
    QWidget* m_child;
    toolkit::state::Subscription m_status;
    AuthStatus m_lastStatus = AuthStatus::unknown;
    bool m_windowShown = false;
    bool m_scheduled = false;
    toolkit::SharedFuture<void> m_observation;
};
