#pragma once

#include "toolkit/async/SharedFuture.h"

// The two facts of this run that the launch observation waits on: whether a framework error
// was reported (it only ever becomes true) and the one-shot completion of the main window
// being shown and focused.
class LaunchSignals {
public:
    bool launchErrorObserved() const { return m_launchErrorObserved; }
    void markLaunchErrorObserved() { m_launchErrorObserved = true; }

    toolkit::SharedFuture<void> mainWindowShown() const { return m_mainWindowShown.future(); }
    // Answers false when it was already completed.
    bool completeMainWindowShown() { return m_mainWindowShown.setValue(); }

private:
    bool m_launchErrorObserved = false;
    toolkit::Promise<void> m_mainWindowShown;
};
