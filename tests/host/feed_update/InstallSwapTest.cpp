#include "host/update-helper/InstallSwap.h"
#include "tests/host/feed_update/FeedTestKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using feedtest::readFile;
using feedtest::writeFile;

namespace {

// An install folder and a staged one beside it; each copy's program notes in $SWAP_MARKER
// which copy ran, and a copy that is "up" says so on the helper's descriptor.
class SwapRig {
public:
    // The scripts inherit the marker's path through the environment. That is shared by the whole
    // process, so two rigs alive at once would write to the same marker.
    SwapRig() {
        ::setenv("SWAP_MARKER", marker().toLocal8Bit().constData(), 1);
        writeCopy(root(), "old", true);
        writeCopy(staged(), "new", true);
    }
    ~SwapRig() { ::unsetenv("SWAP_MARKER"); }

    QString root() const { return m_dir.path() + QStringLiteral("/orvanta"); }
    QString staging() const { return m_dir.path() + QStringLiteral("/.orvanta-update-abc"); }
    QString staged() const { return staging() + QStringLiteral("/tree"); }
    QString marker() const { return m_dir.path() + QStringLiteral("/marker"); }

    static void writeCopy(const QString& folder, const char* name, bool comesUp) {
        QByteArray script = "#!/bin/sh\necho " + QByteArray(name) + " >> \"$SWAP_MARKER\"\n";
        // The script writes to descriptor 3 directly and takes the variable merely as a sign that
        // someone is listening, so the helper has to pass the descriptor under that number.
        if (comesUp) {
            script += "[ -n \"$ORVANTA_UPDATE_READY_FD\" ] && printf r >&3\n";
        }
        writeFile(folder + QStringLiteral("/bin/orvanta"), script, true);
        // Tells which copy sits in a folder without running it.
        writeFile(folder + QStringLiteral("/VERSION"), name);
    }

    InstallSwap::Outcome run(pid_t waitPid = 0,
                             std::chrono::milliseconds exitBound = std::chrono::seconds(10),
                             std::chrono::milliseconds startBound = std::chrono::seconds(10)) {
        InstallSwap::Options options;
        options.waitPid = waitPid;
        options.installRoot = root().toStdString();
        options.stagedTree = staged().toStdString();
        options.exitBound = exitBound;
        options.startBound = startBound;
        return InstallSwap(options).run();
    }

    // Which copies ran, once each started program has written its line.
    QByteArray ran(int lines) const {
        // Waits at most 200 times 20 ms, about 4 seconds, then returns what is there, so a missing
        // line fails the comparison instead of hanging the test.
        for (int i = 0; i < 200 && readFile(marker()).count('\n') < lines; ++i) {
            ::usleep(20'000);
        }
        return readFile(marker());
    }

private:
    QTemporaryDir m_dir;
};

TEST(InstallSwap, WaitsForTheOldProgramThenInstallsAndDropsTheOldCopyOnceTheNewOneIsUp) {
    SwapRig rig;
    const pid_t old = ::fork();
    // The child leaves through _exit, so it neither runs the test program's exit handlers nor
    // flushes its copied output buffers. Until waitpid it may linger as a zombie, which the swap
    // must take as ended.
    if (old == 0) {
        ::usleep(300'000);
        ::_exit(0);
    }
    EXPECT_EQ(rig.run(old), InstallSwap::Outcome::installed);
    ::waitpid(old, nullptr, 0);
    EXPECT_EQ(readFile(rig.root() + QStringLiteral("/VERSION")), "new");
    EXPECT_FALSE(QFileInfo::exists(rig.staging()));
    EXPECT_EQ(rig.ran(1), "new\n");
}

TEST(InstallSwap, ANewCopyThatDoesNotComeUpIsRolledBackAndTheOldOneStarted) {
    SwapRig rig;
    // This copy notes that it ran and then ends without reporting that it is up.
    SwapRig::writeCopy(rig.staged(), "new", false);
    EXPECT_EQ(rig.run(), InstallSwap::Outcome::rolledBack);
    EXPECT_EQ(readFile(rig.root() + QStringLiteral("/VERSION")), "old");
    EXPECT_FALSE(QFileInfo::exists(rig.staging()));
    // The new copy's line comes first, which proves the swap was made and then undone, not
    // skipped.
    EXPECT_EQ(rig.ran(2), "new\nold\n");
}

TEST(InstallSwap, ANewCopyThatHangsWithoutComingUpIsStoppedAndRolledBack) {
    SwapRig rig;
    // Notes its pid, then neither says it is up nor ends.
    writeFile(rig.staged() + QStringLiteral("/bin/orvanta"),
              "#!/bin/sh\necho \"new $$\" >> \"$SWAP_MARKER\"\nexec sleep 600\n", true);
    // The start bound of 3 seconds leaves the script time to note its pid, yet is far below its
    // sleep of 600. Because of exec, the sleep keeps the pid that was noted.
    EXPECT_EQ(rig.run(0, std::chrono::seconds(10), std::chrono::seconds(3)),
              InstallSwap::Outcome::rolledBack);
    EXPECT_EQ(readFile(rig.root() + QStringLiteral("/VERSION")), "old");
    EXPECT_FALSE(QFileInfo::exists(rig.staging()));
    const QList<QByteArray> lines = rig.ran(2).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[1], "old");
    const QList<QByteArray> first = lines[0].split(' ');
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0], "new");
    // The hung copy was ended (and reaped) by the helper; should it not have been, it is
    // ended here so it does not outlive the test.
    const pid_t hung = pid_t(first[1].toInt());
    // toInt gives 0 for text that is no number, and kill with pid 0 would signal the test's own
    // process group.
    ASSERT_GT(hung, 0);
    // Signal 0 merely tests whether the process exists. A zombie still counts, so the copy must
    // have been collected too.
    const bool alive = ::kill(hung, 0) == 0;
    if (alive) {
        ::kill(hung, SIGKILL);
    }
    EXPECT_FALSE(alive);
}

TEST(InstallSwap, AStagedCopyWithoutTheProgramIsDroppedAndTheInstalledOneStarted) {
    SwapRig rig;
    QFile::remove(rig.staged() + QStringLiteral("/bin/orvanta"));
    EXPECT_EQ(rig.run(), InstallSwap::Outcome::refused);
    EXPECT_EQ(readFile(rig.root() + QStringLiteral("/VERSION")), "old");
    EXPECT_FALSE(QFileInfo::exists(rig.staging()));
    EXPECT_EQ(rig.ran(1), "old\n");
}

TEST(InstallSwap, AProgramThatDoesNotEndLeavesEverythingButTheStagingAsItWas) {
    SwapRig rig;
    const pid_t busy = ::fork();
    if (busy == 0) {
        ::pause();
        ::_exit(0);
    }
    // The child blocks in pause until it is killed below, so the 200 ms bound is certain to run
    // out.
    EXPECT_EQ(rig.run(busy, std::chrono::milliseconds(200)), InstallSwap::Outcome::stillRunning);
    ::kill(busy, SIGKILL);
    ::waitpid(busy, nullptr, 0);
    EXPECT_EQ(readFile(rig.root() + QStringLiteral("/VERSION")), "old");
    EXPECT_FALSE(QFileInfo::exists(rig.staging()));
    // No marker means neither copy was started, as the old program is still running.
    EXPECT_FALSE(QFileInfo::exists(rig.marker()));
}

TEST(InstallSwap, AStagedFolderThatIsNotAnUpdateBesideTheInstallIsNotTouched) {
    SwapRig rig;
    QTemporaryDir elsewhere;
    SwapRig::writeCopy(elsewhere.path() + QStringLiteral("/tree"), "new", true);
    // Filled in by hand because run() uses the rig's own staged folder.
    InstallSwap::Options options;
    options.installRoot = rig.root().toStdString();
    options.stagedTree = (elsewhere.path() + QStringLiteral("/tree")).toStdString();
    EXPECT_EQ(InstallSwap(options).run(), InstallSwap::Outcome::refused);
    EXPECT_EQ(readFile(rig.root() + QStringLiteral("/VERSION")), "old");
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + QStringLiteral("/tree/VERSION")));
}

} // namespace
