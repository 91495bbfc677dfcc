/*
 * Starts a writer process, kills it part way through its work, then reopens the file it left and
 * compares the recovered history with what the writer had reported. The child prints a
 * checkpoint's last segment number only after that checkpoint has committed, so the highest number
 * read is a lower bound on what must survive. Recovery has to run before the queries, as it is
 * what closes the session and makes the entry they read.
 */
#include "app/core/repositories/CaptionRepository.h"

#include "tests/support/CoroTest.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using testsupport::runCoro;
using testsupport::waitUntil;

// A child checkpoints without end and is killed with SIGKILL at random moments; every
// checkpoint that committed must be in the history entry that recovery makes.
TEST(CrashSafety, KilledWriterLosesNoCommittedCheckpoint) {
    // A fixed seed gives the same sequence of draws on each run, though the moment the kill lands
    // still depends on timing.
    std::mt19937 random(20261216);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("db.sqlite"));
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(CAPTION_CRASH_CHILD), {path});
        ASSERT_TRUE(child.waitForStarted(10000));

        QByteArray output;
        qint64 lastCommitted = -1;
        int commits = 0;
        auto readLines = [&] {
            output += child.readAllStandardOutput();
            qsizetype end;
            while ((end = output.indexOf('\n')) >= 0) {
                // Output arrives in pieces, so only whole lines are taken: from 12, a newline and
                // a 1, the 12 counts and the 1 stays in the buffer until its newline comes.
                const QByteArray line = output.left(end);
                output.remove(0, end + 1);
                bool ok = false;
                const qint64 number = line.toLongLong(&ok);
                // The child's first line, "begun", is not a number and so is not counted as a
                // commit.
                if (ok) {
                    lastCommitted = number;
                    ++commits;
                }
            }
        };
        const int wanted = std::uniform_int_distribution<int>(1, 60)(random);
        ASSERT_TRUE(waitUntil(
            [&] {
                readLines();
                return commits >= wanted || child.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(60)))
            << child.readAllStandardError().toStdString();
        // The wait also ends when the child stops by itself; that must fail here, since nothing
        // would be left to kill.
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        // Then a random moment inside the next checkpoints.
        const qint64 extraMicros = std::uniform_int_distribution<int>(0, 4000)(random);
        QElapsedTimer timer;
        timer.start();
        waitUntil([&] { return timer.nsecsElapsed() / 1000 >= extraMicros; });
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        readLines(); // lines printed before the kill were committed too

        {
            // The scope closes this connection before the store is opened below.
            SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
            EXPECT_EQ(raw.execAndGet("PRAGMA integrity_check").getString(), "ok");
        }
        auto database = std::make_shared<AppDatabase>(path);
        CaptionRepository repository(database);
        const QString user = QStringLiteral("crash-user");
        runCoro(repository.recoverInterrupted(user));
        auto session =
            runCoro(database->run<std::pair<std::string, qint64>>([](SQLite::Database& db) {
                SQLite::Statement query(db,
                                        "SELECT outcome, history_entry_id FROM caption_sessions");
                EXPECT_TRUE(query.executeStep());
                return std::pair<std::string, qint64>(query.getColumn(0).getString(),
                                                      query.getColumn(1).getInt64());
            }));
        EXPECT_EQ(session.first, "interrupted");
        auto entries = runCoro(database->run<std::vector<QString>>([](SQLite::Database& db) {
            std::vector<QString> texts;
            SQLite::Statement query(db, "SELECT original_text FROM history_entries");
            while (query.executeStep()) {
                texts.push_back(QString::fromStdString(query.getColumn(0).getString()));
            }
            return texts;
        }));
        ASSERT_EQ(entries.size(), 1u);
        const auto lines = entries[0].split(QLatin1Char('\n'));
        std::set<QString> present(lines.begin(), lines.end());
        ASSERT_GE(lastCommitted, 0);
        // With 4 as the last number, seg-0 to seg-4 must be there. Later segments may be there
        // too: a checkpoint can commit and the kill come before its number is printed.
        for (qint64 n = 0; n <= lastCommitted; ++n) {
            ASSERT_TRUE(present.count(QStringLiteral("seg-%1").arg(n))) << "lost segment " << n;
        }
        // Recovery is done: a second run changes nothing.
        runCoro(repository.recoverInterrupted(user));
    }
}

} // namespace
