#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

// The update helper's work, after the program that started it has ended: exchange the install
// folder with the staged one in a single rename, start the new copy and wait for it to say
// it is up; when it does not, put the old folder back and start that one. The old folder is
// removed only once the new one has started.
class InstallSwap {
public:
    // The environment variable that names the descriptor a started copy writes one byte to.
    static constexpr const char* kReadyVariable = "ORVANTA_UPDATE_READY_FD";
    static constexpr const char* kStagingPrefix = ".orvanta-update-";

    enum class Outcome {
        installed,
        rolledBack,
        // The old program did not end in time; nothing was changed.
        stillRunning,
        // The staged copy was not usable or the exchange failed; the old copy was kept.
        refused,
    };

    struct Options {
        pid_t waitPid = 0;
        std::filesystem::path installRoot;
        std::filesystem::path stagedTree;
        std::chrono::milliseconds exitBound{60'000};
        std::chrono::milliseconds startBound{60'000};
        // Relative to a copy's folder.
        std::string program = "bin/orvanta";
    };

    explicit InstallSwap(Options options);
    Outcome run();

    static const char* describe(Outcome outcome);

private:
    bool waitForExit();
    bool validLayout() const;
    bool exchange();
    // Starts the copy in the install folder; with `confirm`, waits until it says it is up.
    bool launch(bool confirm);
    void removeStaging();

    Options m_options;
};
