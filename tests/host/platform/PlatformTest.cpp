/*
 * Runs the single-instance lock and the signal source against a real local socket and real process
 * signals. Each lock test has a temporary directory of its own, so it cannot meet a lock held
 * elsewhere. Raise requests and signals are delivered through the event loop, so the tests pump it
 * with waitUntil before they read what arrived.
 */
#include "host/platform/SingleInstanceLock.h"
#include "host/platform/TerminationSignals.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QTemporaryDir>

#include <csignal>

using namespace std::chrono_literals;

TEST(SingleInstanceLock, ASecondCopyIsRefusedAndItsRaiseRequestReachesTheFirst) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    SingleInstanceLock first(runtime.path());
    int raises = 0;
    QObject::connect(&first, &SingleInstanceLock::raiseRequested, [&] { ++raises; });
    ASSERT_TRUE(first.tryAcquire());

    SingleInstanceLock second(runtime.path());
    EXPECT_FALSE(second.tryAcquire());
    EXPECT_TRUE(second.requestRaise());
    ASSERT_TRUE(testsupport::waitUntil([&] { return raises == 1; }));

    // Anything but the raise request is ignored.
    QLocalSocket stranger;
    stranger.connectToServer(first.socketPath());
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write("quit\n");
    stranger.waitForBytesWritten(2000);
    // The result is deliberately not asserted: the wait gives the first copy up to two seconds to
    // read the line, so that the count below is not checked too early.
    testsupport::waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 2s);
    EXPECT_EQ(raises, 1);
}

TEST(SingleInstanceLock, TheLockIsFreeAgainOnceTheFirstCopyIsGone) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    {
        // The inner scope destroys the holder before `next` tries.
        SingleInstanceLock first(runtime.path());
        ASSERT_TRUE(first.tryAcquire());
    }
    SingleInstanceLock next(runtime.path());
    EXPECT_TRUE(next.tryAcquire());
    // Nobody answers under "other", even though `next` is alive in the same directory.
    SingleInstanceLock nobodyListening(runtime.path(), QStringLiteral("other"));
    EXPECT_FALSE(nobodyListening.requestRaise(std::chrono::milliseconds(200)));
}

TEST(TerminationSignals, SignalsArriveOnTheEventLoop) {
    TerminationSignals signalsSource;
    std::vector<int> received;
    QObject::connect(&signalsSource, &TerminationSignals::terminationRequested,
                     [&](int number) { received.push_back(number); });
    // By default either signal ends the process, so signalsSource has to exist before these
    // raises.
    ASSERT_EQ(std::raise(SIGHUP), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{SIGHUP, SIGTERM}));
    EXPECT_THROW(TerminationSignals another, std::exception);
}
