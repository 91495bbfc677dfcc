// A live session against real parts: speech from espeak-ng played into the private sound
// server's null sink reaches the fake service as 16 kHz mono PCM and the service's captions
// are stored; a session whose process is killed is recovered as "interrupted" by the next start.
#include "host/platform/LinuxCapturePermissions.h"
#include "host/platform/PulseCaptureBackend.h"
#include "tests/app/workspace/WorkspaceRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cmath>
#include <csignal>
#include <iostream>

namespace {

using namespace workspacetest;

const char* const kChildDatabase = "ORVANTA_TEST_CHILD_DATABASE";

void useRealSoundServer(host::HostPlatform& platform) {
    platform.captureBackend = std::make_unique<host::PulseCaptureBackend>();
    platform.permissions = std::make_unique<host::LinuxCapturePermissions>();
}

// Root mean square of 16-bit samples, 0..32768.
double rootMeanSquare(const QByteArray& pcm) {
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        sum += double(samples[i]) * samples[i];
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

class SessionSystemTest : public WorkspaceFixture {
protected:
    SessionSystemTest()
        : WorkspaceFixture(useRealSoundServer) {}
};

TEST_F(SessionSystemTest, SpeechReachesTheServiceAsPcmAndItsCaptionsAreStored) {
    open();
    realtime().captionsPerTask = {
        {{"type", "stt"},
         {"data", caption("s1", "live captions from the speaker", 1, "completed")}},
    };
    startSession();
    const auto& socket = realtime().latest();

    QProcess speech;
    speech.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("espeak-ng -v en-us -s 150 --stdout "
                                 "'Live captions from the speaker, sentence after sentence.' "
                                 "| paplay --device=ci_sink")});
    ASSERT_TRUE(speech.waitForStarted(5'000));
    QElapsedTimer clock;
    clock.start();
    const qsizetype framesBefore = socket.audio.size();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            for (qsizetype i = framesBefore; i < socket.audio.size(); ++i) {
                if (rootMeanSquare(socket.audio[i]) > 300) {
                    return true;
                }
            }
            return false;
        },
        15s))
        << "no speech reached the service";
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return speech.state() == QProcess::NotRunning; }, 20s));
    const double seconds = clock.elapsed() / 1000.0;
    const qsizetype frames = socket.audio.size() - framesBefore;

    // Whole 200 ms chunks of 16 kHz mono 16-bit PCM, at the pace of the sound.
    for (qsizetype i = 0; i < socket.audio.size(); ++i) {
        ASSERT_EQ(socket.audio[i].size(), 6400) << "frame " << i;
    }
    EXPECT_NEAR(double(frames) * 0.2, seconds, seconds * 0.3 + 0.5);
    double loudest = 0;
    for (qsizetype i = framesBefore; i < socket.audio.size(); ++i) {
        loudest = std::max(loudest, rootMeanSquare(socket.audio[i]));
    }
    EXPECT_GT(loudest, 1000) << "speech should be well above silence";
    EXPECT_LT(loudest, 32768);

    press(); // stop
    EXPECT_FALSE(engine->startFailure());
    const auto rows = storedSessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("acknowledged"));
    EXPECT_EQ(rows[0].segments, 1);
    EXPECT_TRUE(rows[0].linkedToHistory);
    EXPECT_EQ(historyEntries(), 1);
}

// Run only as the child of the next test: a session that checkpoints three captions and then
// waits to be killed.
class ChildSession : public WorkspaceFixture {
protected:
    ChildSession()
        : WorkspaceFixture(useRealSoundServer, qEnvironmentVariable(kChildDatabase)) {}
};

TEST_F(ChildSession, RunsUntilKilled) {
    if (qEnvironmentVariableIsEmpty(kChildDatabase)) {
        GTEST_SKIP() << "runs as the child of KilledSessionIsRecoveredAsInterrupted";
    }
    open();
    realtime().captionsPerTask = {
        {{"type", "stt"}, {"data", caption("k1", "first words", 1, "completed")}},
        {{"type", "stt"}, {"data", caption("k2", "second words", 1, "completed")}},
        {{"type", "stt"}, {"data", caption("k3", "third, still partial", 2)}},
    };
    startSession();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const auto rows = storedSessions();
        return rows.size() == 1 && rows[0].segments == 3;
    }));
    std::cout << "CHECKPOINTED" << std::endl;
    testsupport::waitUntil([] { return false; }, 60s);
    FAIL() << "the child was not killed";
}

class RecoveringSession : public WorkspaceFixture {
protected:
    RecoveringSession()
        : WorkspaceFixture(useRealSoundServer, storeFile()) {}
    // The store the child writes and this process reads after it.
    static QString storeFile() {
        static QTemporaryDir shared;
        return shared.filePath(QStringLiteral("db.sqlite"));
    }
};

TEST_F(RecoveringSession, KilledSessionIsRecoveredAsInterrupted) {
    // The child opens the store first; this process keeps its own connection closed until then.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildDatabase), storeFile());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ChildSession.RunsUntilKilled")});
    ASSERT_TRUE(child.waitForStarted(5'000));
    QByteArray output;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains("CHECKPOINTED") || child.state() == QProcess::NotRunning;
        },
        30s));
    ASSERT_TRUE(output.contains("CHECKPOINTED")) << output.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(5'000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    auto rows = storedSessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("active")) << "the killed session was left open";
    const QString killedKey = rows[0].key;

    // The next start of the same user recovers it before opening its own session.
    open();
    startSession();
    rows = storedSessions();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, killedKey);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("interrupted"));
    EXPECT_FALSE(rows[0].tailComplete);
    EXPECT_EQ(rows[0].segments, 3) << "every checkpointed segment";
    EXPECT_TRUE(rows[0].linkedToHistory);
    EXPECT_EQ(rows[1].outcome, QStringLiteral("active"));
}

} // namespace
