#pragma once

#include "host/platform/update/UpdateFeedItem.h"

#include <cstdint>
#include <functional>

namespace host {

// The update engine's own small interface: it asks the user before downloading and before
// installing, and shows the download with a way to cancel it.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    // `reply(true)`: download and install it; `reply(false)`: not now.
    virtual void showUpdateFound(const UpdateFeedItem& item, std::function<void(bool)> reply) = 0;
    // Shown until the next step; `cancel` stops the download.
    virtual void showDownloading(std::function<void()> cancel) = 0;
    virtual void showDownloadProgress(std::uint64_t received, std::uint64_t expected) = 0;
    virtual void showVerifying() = 0;
    // `reply(true)`: install and relaunch now; `reply(false)`: not now.
    virtual void showReadyToInstall(std::function<void(bool)> reply) = 0;
    virtual void dismiss() = 0;
    // A second check while a cycle runs brings the running one forward.
    virtual void bringToFront() = 0;
};

} // namespace host
