/*
 * Puts a staged program folder in place of the installed one and undoes that if the new program
 * does not report in. run drives the steps in order: check the layout, wait for the old process,
 * exchange the folders, launch with confirmation, delete the staging folder. The exchange is
 * symmetric, so the same call installs and rolls back, and afterwards the staged path holds the
 * other copy. removeStaging may therefore run only while the copy to keep sits at the install
 * path.
 */
#include "host/update-helper/InstallSwap.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void swapLog(const std::string& line) {
    std::fprintf(stderr, "orvanta-update-helper: %s\n", line.c_str());
}

// Clamped to zero, because poll takes a negative timeout as a wait without end.
int swapRemaining(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for a child that has been asked to end, then makes sure it has.
void swapStopChild(pid_t child) {
    ::kill(child, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
        // This both notices the end and reaps the child. After ten seconds SIGKILL follows, which
        // cannot be caught or ignored, so the last wait may block.
        if (::waitpid(child, nullptr, WNOHANG) == child) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

} // namespace

InstallSwap::InstallSwap(Options options)
    : m_options(std::move(options)) {}

const char* InstallSwap::describe(Outcome outcome) {
    switch (outcome) {
    case Outcome::installed:
        return "installed";
    case Outcome::rolledBack:
        return "rolled back";
    case Outcome::stillRunning:
        return "the program did not end";
    case Outcome::refused:
        break;
    }
    return "refused";
}

InstallSwap::Outcome InstallSwap::run() {
    // Must come first: removeStaging deletes the parent of the staged path, which is acceptable
    // only once that parent is known to be a staging folder.
    if (!validLayout()) {
        // Not a staging folder of ours: touch nothing.
        swapLog("the staged folder is not an update of this install");
        return Outcome::refused;
    }
    if (!waitForExit()) {
        swapLog("the program did not end in time; the update is dropped");
        removeStaging();
        return Outcome::stillRunning;
    }
    std::error_code error;
    // The program is looked for before the exchange, so a staged tree without it never reaches the
    // install path.
    if (!fs::is_regular_file(m_options.stagedTree / m_options.program, error) || !exchange()) {
        swapLog("the staged copy cannot be installed; starting the installed one");
        removeStaging();
        launch(false);
        return Outcome::refused;
    }
    if (launch(true)) {
        // The old copy sits where the staged one was.
        removeStaging();
        return Outcome::installed;
    }
    swapLog("the new copy did not start; putting the old one back");
    // When this fails, the staged path still holds the old copy, so the staging folder is left in
    // place.
    if (!exchange()) {
        swapLog("the old copy could not be put back");
        return Outcome::refused;
    }
    launch(false);
    removeStaging();
    return Outcome::rolledBack;
}

bool InstallSwap::validLayout() const {
    std::error_code error;
    // Resolves links and dot segments, so the parents compared below are real locations.
    const fs::path root = fs::weakly_canonical(m_options.installRoot, error);
    const fs::path staged = fs::weakly_canonical(m_options.stagedTree, error);
    // The second call overwrites error; a failure of the first shows as an empty root.
    if (error || root.empty() || staged.empty()) {
        return false;
    }
    const fs::path staging = staged.parent_path();
    struct stat rootInfo {};
    struct stat stagedInfo {};
    // The staging folder must be a sibling of the install folder and carry the prefix: /opt/app
    // goes with /opt/.orvanta-update-1/tree. Both trees must be real folders on one device,
    // because a rename cannot cross file systems.
    return staging.parent_path() == root.parent_path() &&
           staging.filename().string().rfind(kStagingPrefix, 0) == 0 &&
           ::lstat(root.c_str(), &rootInfo) == 0 && S_ISDIR(rootInfo.st_mode) &&
           ::lstat(staged.c_str(), &stagedInfo) == 0 && S_ISDIR(stagedInfo.st_mode) &&
           rootInfo.st_dev == stagedInfo.st_dev;
}

bool InstallSwap::waitForExit() {
    // Without a process id there is nothing to wait for. Zero and negative numbers would also
    // address process groups in the kill below.
    if (m_options.waitPid <= 0) {
        return true;
    }
    const auto end = Clock::now() + m_options.exitBound;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_options.waitPid, 0));
    if (pidfd >= 0) {
        pollfd watched{pidfd, POLLIN, 0};
        int ready = 0;
        do {
            // The descriptor turns readable when the process ends, even though it is not our
            // child. The time left is worked out anew on each round, so interruptions do not
            // stretch the bound.
            ready = ::poll(&watched, 1, swapRemaining(end));
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        return ready > 0;
    }
    // No process has this id, so the program has already ended.
    if (errno == ESRCH) {
        return true;
    }
    // A kernel without process descriptors: ask until it is gone.
    while (Clock::now() < end) {
        // Signal 0 delivers nothing and only tests for existence. An error other than ESRCH, such
        // as EPERM, means the process is still there.
        if (::kill(m_options.waitPid, 0) != 0 && errno == ESRCH) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool InstallSwap::exchange() {
    // RENAME_EXCHANGE swaps the two names atomically, so there is no moment at which the install
    // path is missing. Both paths must exist.
    if (::syscall(SYS_renameat2, AT_FDCWD, m_options.stagedTree.c_str(), AT_FDCWD,
                  m_options.installRoot.c_str(), RENAME_EXCHANGE) != 0) {
        swapLog(std::string("exchange failed: ") + std::strerror(errno));
        return false;
    }
    return true;
}

bool InstallSwap::launch(bool confirm) {
    const fs::path program = m_options.installRoot / m_options.program;
    int ready[2] = {-1, -1};
    // Both ends are close-on-exec, so the new program keeps only the descriptor placed at
    // kReadyFd. A failed pipe counts as a failed start, and run then rolls back.
    if (confirm && ::pipe2(ready, O_CLOEXEC) != 0) {
        return false;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited value is dropped, so a copy started without confirm does not write to a
        // descriptor meant for something else.
        if (std::strncmp(*entry, kReadyVariable, std::strlen(kReadyVariable)) != 0) {
            environment.emplace_back(*entry);
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    constexpr int kReadyFd = 3;
    if (confirm) {
        // dup2 to another number clears close-on-exec on the copy only.
        posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
        environment.push_back(std::string(kReadyVariable) + "=" + std::to_string(kReadyFd));
    }
    // Pointers are taken only once environment is complete; a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string programText = program.string();
    char* argv[] = {programText.data(), nullptr};
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, programText.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (!confirm) {
        // The old copy is only started, not waited for, as there is nothing further to fall back
        // to.
        return spawned == 0;
    }
    ::close(ready[1]);
    if (spawned != 0) {
        ::close(ready[0]);
        return false;
    }
    // One byte: up. End of file: it ended (or closed the descriptor) without saying so.
    const auto end = Clock::now() + m_options.startBound;
    // Our own write end is closed by now, so a child that dies gives end of file at once instead
    // of using up startBound.
    pollfd watched{ready[0], POLLIN, 0};
    char byte = 0;
    bool started = false;
    for (;;) {
        const int result = ::poll(&watched, 1, swapRemaining(end));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        // A timeout gives result 0 and an ended child gives a read of 0; both count as not
        // started.
        started = result > 0 && ::read(ready[0], &byte, 1) == 1;
        break;
    }
    ::close(ready[0]);
    if (!started) {
        // The failed copy must be gone before run swaps the folders back and starts the old one.
        swapStopChild(child);
    }
    return started;
}

void InstallSwap::removeStaging() {
    std::error_code ignored;
    // Takes the whole staging folder, not just the tree in it. Errors are ignored, since leftovers
    // do not change the outcome.
    fs::remove_all(m_options.stagedTree.parent_path(), ignored);
}
