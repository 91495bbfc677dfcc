#pragma once

#include <QWidget>

struct SessionPanelState;

// The notices of the floating caption bar: an unfinished window restore, the failure shown in
// the session panel and the retry of a failed history save.
class FloatingNotice : public QWidget {
    Q_OBJECT

public:
    FloatingNotice(const SessionPanelState& state, bool restoreFailed, QWidget* parent = nullptr);

    // Whether anything is to be shown for this state.
    static bool due(const SessionPanelState& state, bool restoreFailed);
    // Changes whenever what the notice says changes.
    static QString identity(const SessionPanelState& state, bool restoreFailed);

Q_SIGNALS:
    void retrySaveRequested();
};
