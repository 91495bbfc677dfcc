/*
 * Starts small shell scripts in place of the system's opener and checks what the launcher makes of
 * them. Exit status 0 counts as success; another status, a failed start, a kill or a passed time
 * bound all give false. Further tests have the script record its arguments or leave a file behind,
 * to show what reached it or that it never ran.
 */
#include "toolkit/plugins/url_launcher/XdgUrlLauncher.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// A stand-in for xdg-open: a small script, so no browser is ever started.
class XdgUrlLauncherTest : public ::testing::Test {
protected:
    // The file is closed before use so that its content is written out, and because Linux refuses
    // to execute a file that is still open for writing. The execute permission is needed for it to
    // be started directly.
    QString script(const QString& name, const QByteArray& body) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Each test gets a fixture of its own, so script names can't collide between tests, and the
    // folder is deleted with it.
    QTemporaryDir m_dir;
};

TEST_F(XdgUrlLauncherTest, ExitStatusDecidesTheOutcome) {
    const QUrl url(QStringLiteral("https://orvanta.app/privacy/"));
    toolkit::XdgUrlLauncher accepting(script(QStringLiteral("ok"), "exit 0"));
    EXPECT_TRUE(testsupport::runCoro(accepting.launch(url)));

    // xdg-open answers 3 when no application handles the address.
    toolkit::XdgUrlLauncher refusing(script(QStringLiteral("no-browser"), "exit 3"));
    EXPECT_FALSE(testsupport::runCoro(refusing.launch(url)));

    toolkit::XdgUrlLauncher missing(m_dir.filePath(QStringLiteral("does-not-exist")));
    EXPECT_FALSE(testsupport::runCoro(missing.launch(url)));

    // The shell kills itself, so there is no exit status to read; that must not pass for success.
    toolkit::XdgUrlLauncher crashing(script(QStringLiteral("crash"), "kill -9 $$"));
    EXPECT_FALSE(testsupport::runCoro(crashing.launch(url)));
}

TEST_F(XdgUrlLauncherTest, HelperThatNeverEndsFailsAtTheBound) {
    // With exec, sleep replaces the shell, so a signal sent to the helper reaches it directly. It
    // lasts 30 s, far beyond both the 200 ms bound and the 5 s allowed to the whole call.
    toolkit::XdgUrlLauncher hanging(script(QStringLiteral("hang"), "exec sleep 30"), 200ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(
        testsupport::runCoro(hanging.launch(QUrl(QStringLiteral("https://a.example/"))), 5s));
    // Never before the bound.
    EXPECT_GE(clock.elapsed(), 200);
}

TEST_F(XdgUrlLauncherTest, AddressReachesTheHelperAsOneUninterpretedArgument) {
    const QString record = m_dir.filePath(QStringLiteral("argv"));
    // The script writes its argument count, a bar and its first argument. arg() fills in only %1,
    // the path of the record, and leaves each %s for printf.
    toolkit::XdgUrlLauncher recording(
        script(QStringLiteral("record"),
               QStringLiteral("printf '%s|%s' \"$#\" \"$1\" > '%1'").arg(record).toUtf8()));
    const QUrl url(QStringLiteral("https://a.example/p?q=$(touch%20x)&r=1;rm#f"));
    ASSERT_TRUE(testsupport::runCoro(recording.launch(url)));

    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The count of 1 shows that "&", ";" and "$(" did not split the address, and the rest that it
    // arrived in its fully encoded form.
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("1|") + url.toString(QUrl::FullyEncoded));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("x"))));
}

TEST_F(XdgUrlLauncherTest, RelativeAddressIsNeverHandedOver) {
    const QString record = m_dir.filePath(QStringLiteral("ran"));
    toolkit::XdgUrlLauncher recording(
        script(QStringLiteral("record"), QStringLiteral("touch '%1'").arg(record).toUtf8()));
    // Parsed as a URL, "--help" has no scheme and is therefore relative; handed over, it would
    // look like an option to the helper.
    EXPECT_FALSE(testsupport::runCoro(recording.launch(QUrl(QStringLiteral("--help")))));
    EXPECT_FALSE(testsupport::runCoro(recording.launch(QUrl())));
    // The script's only act is to make this file, so its absence shows that neither launch started
    // it.
    EXPECT_FALSE(QFile::exists(record));
}

} // namespace
