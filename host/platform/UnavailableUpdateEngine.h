#pragma once

#include "host/UpdateEngine.h"

namespace host {

// The engine of a build that has none yet: it never starts, so a check is answered
// "UPDATER_START_FAILED" and nothing is fetched.
class UnavailableUpdateEngine final : public UpdateEngine {
public:
    void setAutomaticallyChecksForUpdates(bool) override {}
    void setAutomaticallyDownloadsUpdates(bool) override {}
    void setSendsSystemProfile(bool) override {}
    bool start() override { return false; }
    void checkForUpdatesUserInitiated() override {}
    bool stopPendingInstallation() override { return true; }

    static UpdateEngineFactory factory();
};

} // namespace host
