// orvanta-update-helper --wait-pid <pid> --install <folder> --staged <staging>/tree
//
// Started by the program just before it ends for an update; see InstallSwap.
#include "host/update-helper/InstallSwap.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

// Turns the arguments into Options and runs the swap. The exit code is 0 when the new copy is
// installed, 1 for every other outcome and 2 for bad arguments.
int main(int argc, char** argv) {
    InstallSwap::Options options;
    // The program name and three name and value pairs, in whatever order.
    bool complete = argc == 7;
    for (int i = 1; complete && i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const std::string_view value = argv[i + 1];
        if (name == "--wait-pid") {
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), options.waitPid);
            // The whole value must be a number that fits pid_t: "12x" stops before the end and is
            // refused.
            complete = error == std::errc() && end == value.data() + value.size();
        } else if (name == "--install") {
            options.installRoot = value;
        } else if (name == "--staged") {
            options.stagedTree = value;
        } else {
            complete = false;
        }
    }
    // A repeated name can make up the count and still leave a folder unset, so both are checked.
    if (!complete || options.installRoot.empty() || options.stagedTree.empty()) {
        std::fputs("usage: orvanta-update-helper --wait-pid <pid> --install <folder> --staged "
                   "<staged folder>\n",
                   stderr);
        return 2;
    }
    const InstallSwap::Outcome outcome = InstallSwap(options).run();
    std::fprintf(stderr, "orvanta-update-helper: %s\n", InstallSwap::describe(outcome));
    return outcome == InstallSwap::Outcome::installed ? 0 : 1;
}
