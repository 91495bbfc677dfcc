#pragma once

#include "app/models/AuthStatus.h"

#include <QWidget>

#include <functional>
#include <optional>

// Wraps the whole tree below the root and reports the user's activity to the sign-in state
// while signed in: a key going down (not its auto-repeat), a mouse button pressed anywhere in
// the window, and the application coming back to the foreground after it had been in the
// background. Only while the status is exactly `authenticated`, once per event; the events go
// on to their widgets unchanged. Shows its one child.
class SessionActivityObserver : public QWidget {
    Q_OBJECT
public:
    SessionActivityObserver(std::function<AuthStatus()> status, std::function<void()> report,
                            QWidget* child, QWidget* parent = nullptr);
    ~SessionActivityObserver() override;

    QWidget* child() const { return m_child; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applicationStateChanged(Qt::ApplicationState state);
    void activity();

    std::function<AuthStatus()> m_status;
    std::function<void()> m_report;
    QWidget* m_child;
    // Empty until the platform first reports a state.
    std::optional<Qt::ApplicationState> m_lastState;
};
