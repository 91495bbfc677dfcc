/*
 * Runs the journal storage in two processes over one temporary folder, to show that the lock shuts
 * out a second writer and that a kill in mid-write leaves the previous state readable. Each test
 * forks, and the child reports by one byte through a pipe, so the parent acts at a known point
 * instead of sleeping. The parent then reads state.json directly and runs one more transaction on
 * the same folder.
 */
#include "app/services/launch/FileLaunchJournalStorage.h"
#include "tests/app/services/launch/ScriptedJournalFileSystem.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Two running copies of the application on one journal folder, played by a forked child.
namespace {

// Must be created before the fork so that both processes share it. Each process keeps both ends
// open, so the death of the other side does not show as end of file; the time limit in receive()
// ends such a wait.
class ChildPipe {
public:
    ChildPipe() { valid = ::pipe(fds) == 0; }
    ~ChildPipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void send(char c) const { [[maybe_unused]] auto n = ::write(fds[1], &c, 1); }
    // Waits at most `millis` for one byte.
    std::optional<char> receive(int millis = 10'000) const {
        pollfd p{fds[0], POLLIN, 0};
        // poll() gives 0 when the time is up and -1 on an error, and both become an empty result.
        if (::poll(&p, 1, millis) != 1) {
            return std::nullopt;
        }
        char c = 0;
        return ::read(fds[0], &c, 1) == 1 ? std::optional<char>(c) : std::nullopt;
    }
    bool valid = false;

private:
    int fds[2] = {-1, -1};
};

// Reads the file without the storage and its lock. A missing file gives JSON null, while
// unreadable JSON gives a discarded value, which does not compare equal to null.
nlohmann::json storedState(const QTemporaryDir& folder) {
    QFile file(folder.filePath(QStringLiteral("state.json")));
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

// Blocks until the child ends and returns the raw wait status, which has to be taken apart with
// WIFEXITED, WIFSIGNALED and the like.
int exitStatusOf(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST(JournalProcessesTest, AChildHoldingTheLockKeepsThisProcessFromWriting) {
    QTemporaryDir folder;
    ChildPipe toParent;
    ChildPipe toChild;
    ASSERT_TRUE(toParent.valid && toChild.valid);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An exception that left this block would unwind into the test runner inside the child, so
        // every path ends in _exit.
        try {
            FileLaunchJournalStorage storage(folder.path(),
                                             std::make_shared<PosixLaunchJournalFileSystem>());
            storage.transaction([&](nlohmann::json& state) {
                toParent.send('L'); // holding the lock now
                // The wait is bounded so that a parent that stops early does not leave the child
                // holding the lock for good.
                toChild.receive(20'000);
                state["writer"] = "child";
            });
            ::_exit(0);
        } catch (...) {
            ::_exit(1);
        }
    }

    ASSERT_EQ(toParent.receive(), 'L');
    FileLaunchJournalStorage storage(folder.path(),
                                     std::make_shared<PosixLaunchJournalFileSystem>());
    bool ran = false;
    // The parent sends 'G' only after this call, so the attempt has to give up by throwing while
    // the child still holds the lock.
    EXPECT_THROW(storage.transaction([&](nlohmann::json& state) {
        ran = true;
        state["writer"] = "parent";
    }),
                 LaunchJournalIoError);
    EXPECT_FALSE(ran);
    // Null means that state.json does not exist yet: the child is still inside its callback and
    // the parent wrote nothing.
    EXPECT_EQ(storedState(folder), nullptr);

    toChild.send('G');
    const int status = exitStatusOf(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The child's write is there, and the lock is free again.
    storage.transaction([&](nlohmann::json& state) {
        EXPECT_EQ(state["writer"], "child");
        state["writer"] = "parent";
    });
    EXPECT_EQ(storedState(folder)["writer"], "parent");
}

TEST(JournalProcessesTest, ACopyKilledBetweenTheTemporaryWriteAndTheRenameLosesNothing) {
    QTemporaryDir folder;
    FileLaunchJournalStorage storage(folder.path(),
                                     std::make_shared<PosixLaunchJournalFileSystem>());
    storage.transaction([](nlohmann::json& state) { state["generation"] = 1; });
    ChildPipe toParent;
    ASSERT_TRUE(toParent.valid);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto files = std::make_shared<ScriptedJournalFileSystem>();
        // The hook runs inside the write call, after the data is on disk. By not returning it
        // holds the child short of the rename.
        files->afterWrite = [&](const QString& path) {
            if (path.endsWith(QStringLiteral(".tmp"))) {
                toParent.send('W');
                for (;;) {
                    ::pause(); // killed here, before the rename
                }
            }
        };
        try {
            FileLaunchJournalStorage crashing(folder.path(), files);
            crashing.transaction([](nlohmann::json& state) { state["generation"] = 2; });
        } catch (...) {
        }
        ::_exit(1);
    }

    ASSERT_EQ(toParent.receive(), 'W');
    ::kill(child, SIGKILL);
    // SIGKILL cannot be caught, so no destructor or handler in the child gets to tidy up.
    const int status = exitStatusOf(child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(storedState(folder)["generation"], 1);
    QFile temporary(folder.filePath(QStringLiteral("state.json.tmp")));
    // Generation 2 in the temporary file proves that the write was complete and only the rename
    // was lost.
    ASSERT_TRUE(temporary.open(QIODevice::ReadOnly));
    EXPECT_EQ(nlohmann::json::parse(temporary.readAll().toStdString())["generation"], 2);

    // The dead copy's lock went with it; the next transaction starts from the last good state.
    storage.transaction([](nlohmann::json& state) {
        EXPECT_EQ(state["generation"], 1);
        state["generation"] = 3;
    });
    EXPECT_EQ(storedState(folder)["generation"], 3);
}

} // namespace
