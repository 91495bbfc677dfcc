#include "host/platform/update/UpdateHelperLauncher.h"
#include "tests/host/feed_update/FeedTestKit.h"
#include "tests/support/CoroTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using feedtest::readFile;
using feedtest::writeFile;

namespace {

// The real helper, waiting for a stand-in of the program (a `cat` that ends when its input
// closes) with an installed copy and a staged one beside it.
class LauncherRig {
public:
    LauncherRig() {
        writeCopy(root(), "old");
        writeCopy(staged(), "new");
        m_program.start(QStringLiteral("cat"), {});
        m_program.waitForStarted();
    }
    ~LauncherRig() {
        m_program.kill();
        m_program.waitForFinished();
    }

    QString root() const { return m_dir.path() + QStringLiteral("/orvanta"); }
    QString staged() const { return m_dir.path() + QStringLiteral("/.orvanta-update-abc/tree"); }
    QByteArray installed() const { return readFile(root() + QStringLiteral("/VERSION")); }

    bool launch(host::UpdateHelperLauncher& launcher) {
        return launcher.launch({m_program.processId(), root(), staged()});
    }
    // Whether a process runs with the staged folder among its arguments: the helper.
    bool helperRuns() const {
        const QByteArray path = QFile::encodeName(staged());
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains(path)) {
                return true;
            }
        }
        return false;
    }
    // The stand-in program ends.
    void endProgram() {
        m_program.closeWriteChannel();
        m_program.waitForFinished();
    }

private:
    static void writeCopy(const QString& folder, const char* name) {
        // A copy that says it is up, so the helper keeps it.
        writeFile(folder + QStringLiteral("/bin/orvanta"),
                  "#!/bin/sh\n[ -n \"$ORVANTA_UPDATE_READY_FD\" ] && printf r >&3\n", true);
        writeFile(folder + QStringLiteral("/VERSION"), name);
    }

    QTemporaryDir m_dir;
    QProcess m_program;
};

TEST(ProcessUpdateHelperLauncher, AStoppedHelperNeverInstallsWhenTheProgramEndsLater) {
    LauncherRig rig;
    host::ProcessUpdateHelperLauncher launcher(QStringLiteral(ORVANTA_UPDATE_HELPER_PATH));
    ASSERT_TRUE(rig.launch(launcher));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.helperRuns(); }));
    EXPECT_TRUE(launcher.stop());
    EXPECT_FALSE(rig.helperRuns());
    rig.endProgram();
    // stop() answered only once the helper had ended, so nothing is left to swap.
    EXPECT_EQ(rig.installed(), "old");
    EXPECT_TRUE(QFileInfo::exists(rig.staged()));
    // Nothing left to stop.
    EXPECT_TRUE(launcher.stop());
}

TEST(ProcessUpdateHelperLauncher, AHelperLeftWaitingInstallsOnceTheProgramEnds) {
    LauncherRig rig;
    host::ProcessUpdateHelperLauncher launcher(QStringLiteral(ORVANTA_UPDATE_HELPER_PATH));
    ASSERT_TRUE(rig.launch(launcher));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.helperRuns(); }));
    rig.endProgram();
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return rig.installed() == "new"; }, std::chrono::seconds(20)));
}

} // namespace
