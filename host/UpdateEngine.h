#pragma once

#include <functional>
#include <memory>

namespace host {

class UpdateEngineDelegate;

// The engine that fetches, vets, downloads, verifies and installs updates; it reports to its
// delegate. Made unstarted; the owner configures it, then starts it once.
class UpdateEngine {
public:
    virtual ~UpdateEngine() = default;

    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual void setSendsSystemProfile(bool on) = 0;
    // False when the engine cannot run; it is then dropped.
    virtual bool start() = 0;
    virtual void checkForUpdatesUserInitiated() = 0;
    // Stops whatever still waits for this program to end so that it can install the staged
    // copy; true when nothing is left that could install it.
    virtual bool stopPendingInstallation() = 0;
};

using UpdateEngineFactory = std::function<std::unique_ptr<UpdateEngine>(UpdateEngineDelegate&)>;

} // namespace host
