#pragma once

#include <memory>

namespace toolkit {
class FrameworkErrorHook;
}
class LaunchSignals;

// Wraps the framework-error hook: every reported error first marks the launch as having
// seen an error, then goes on to the hook that was installed before (or to the default
// console dump when there was none). Nothing is swallowed.
class LaunchErrorObserver {
public:
    static void install(toolkit::FrameworkErrorHook& hook, std::shared_ptr<LaunchSignals> launch);
};
