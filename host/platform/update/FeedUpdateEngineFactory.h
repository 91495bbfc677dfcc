#pragma once

#include "host/UpdateEngine.h"
#include "host/UpdateTrustChecks.h"

#include <functional>

namespace host {

// Makes the real feed engine of the running program: the built-in key and update host, the
// install folder of `bundle`, the helper beside the program, the Qt dialogs and the disk.
class FeedUpdateEngineFactory {
public:
    // `requestTermination` asks the program to end through its termination check.
    static UpdateEngineFactory make(const BundleInfo& bundle, const UpdateTrustSettings& trust,
                                    std::function<void()> requestTermination);
};

} // namespace host
