/*
 * Pins down how the coroutine helpers complete, fail and share their results. Where a test needs
 * work that is still pending, it holds a Promise open, starts tasks that wait on its future,
 * checks the state, and then completes the promise, so the order of steps doesn't hang on timing.
 * Results are read directly where completion must happen inside the completing call, and after
 * waitUntil where the event loop has to run first.
 */
#include "tests/support/CoroTest.h"
#include "toolkit/async/Generation.h"
#include "toolkit/async/LifetimeGuard.h"
#include "toolkit/async/SerialChain.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/async/SingleFlight.h"
#include "toolkit/async/WithTimeout.h"
#include "toolkit/core/Errors.h"

#include <QCoroTimer>
#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using testsupport::runCoro;
using testsupport::waitUntil;
using toolkit::Promise;
using toolkit::SharedFuture;

namespace {

// The await binds tighter than the plus, so 41 becomes 42. An error in the future is thrown at the
// await and becomes the error of this task.
QCoro::Task<int> awaitPlusOne(SharedFuture<int> future) { co_return co_await future + 1; }

QCoro::Task<int> valueAfter(int value, std::chrono::milliseconds delay) {
    co_await QCoro::sleepFor(delay);
    co_return value;
}

} // namespace

TEST(SharedFuture, ManyAwaitersSeeTheSameValue) {
    Promise<int> promise;
    std::vector<SharedFuture<int>> awaiters;
    for (int i = 0; i < 5; ++i) {
        awaiters.push_back(SharedFuture<int>::fromTask(awaitPlusOne(promise.future())));
    }
    for (const auto& awaiter : awaiters) {
        EXPECT_FALSE(awaiter.isFinished());
    }
    promise.setValue(41);
    // No event loop runs between setting the value and these checks, so the awaiters must have
    // been resumed inside setValue.
    for (const auto& awaiter : awaiters) {
        ASSERT_TRUE(awaiter.isFinished());
        EXPECT_EQ(awaiter.result(), 42);
    }
    // Awaiting a finished future does not suspend.
    EXPECT_EQ(runCoro(awaitPlusOne(promise.future())), 42);
}

TEST(SharedFuture, ErrorReachesEveryAwaiterAndSecondCompletionIsIgnored) {
    Promise<int> promise;
    auto first = SharedFuture<int>::fromTask(awaitPlusOne(promise.future()));
    auto second = SharedFuture<int>::fromTask(awaitPlusOne(promise.future()));
    EXPECT_TRUE(promise.setError(std::make_exception_ptr(toolkit::StateError(QStringLiteral("x")))));
    // The return value tells whether this completion counted. The error came first, so both
    // awaiters keep it.
    EXPECT_FALSE(promise.setValue(1));
    EXPECT_THROW(first.result(), toolkit::StateError);
    EXPECT_THROW(second.result(), toolkit::StateError);
}

TEST(WithTimeout, ReturnsAtTheBoundWhileTheWorkGoesOn) {
    Promise<int> work;
    auto waited = SharedFuture<int>::fromTask(toolkit::withTimeout(work.future(), 20ms));
    ASSERT_TRUE(waitUntil([&] { return waited.isFinished(); }));
    EXPECT_THROW(waited.result(), toolkit::TimeoutError);
    // The work is untouched and can still finish for other awaiters.
    EXPECT_FALSE(work.isFinished());
    // Only the wait timed out. The same promise can still be completed, and a new wait on it gets
    // 7.
    work.setValue(7);
    EXPECT_EQ(runCoro(toolkit::withTimeout(work.future(), 20ms)), 7);
}

TEST(WithTimeout, PassesValueAndErrorThrough) {
    EXPECT_EQ(runCoro(toolkit::withTimeout(valueAfter(3, 1ms), 5s)), 3);
    Promise<int> failing;
    auto waited = SharedFuture<int>::fromTask(toolkit::withTimeout(failing.future(), 5s));
    // The bound of 5 s is far off, so the error seen below is the one from the work and not a
    // timeout.
    failing.setError(std::make_exception_ptr(toolkit::FormatError(QStringLiteral("bad"))));
    ASSERT_TRUE(waitUntil([&] { return waited.isFinished(); }));
    EXPECT_THROW(waited.result(), toolkit::FormatError);
}

TEST(SerialChain, StepsRunInOrderAndAFailureDoesNotStopTheChain) {
    toolkit::SerialChain chain;
    std::vector<int> order;
    Promise<void> gate;
    auto first = chain.enqueue<int>([&]() -> QCoro::Task<int> {
        order.push_back(1);
        co_await gate.future();
        order.push_back(2);
        co_return 1;
    });
    auto failing = chain.enqueue<int>([&]() -> QCoro::Task<int> {
        order.push_back(3);
        throw toolkit::StateError(QStringLiteral("step failed"));
        // Never reached, but it makes the lambda a coroutine. Without it the throw would leave the
        // call itself instead of being stored in the task.
        co_return 0;
    });
    auto last = chain.enqueue<int>([&]() -> QCoro::Task<int> {
        order.push_back(4);
        co_return 3;
    });
    // The first step ran up to its gate inside enqueue. The other two wait for it, so 3 and 4 are
    // missing.
    EXPECT_EQ(order, std::vector<int>{1});
    gate.setValue();
    ASSERT_TRUE(waitUntil([&] { return chain.drained().isFinished(); }));
    // The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(first.result(), 1);
    EXPECT_THROW(failing.result(), toolkit::StateError);
    EXPECT_EQ(last.result(), 3);
}

TEST(SingleFlight, SecondCallerJoinsTheRunningCallAndALaterCallStartsAgain) {
    toolkit::SingleFlight<int> flight;
    int started = 0;
    Promise<int> release;
    auto start = [&]() -> QCoro::Task<int> {
        ++started;
        co_return co_await release.future();
    };
    auto a = flight.run(start);
    auto b = flight.run(start);
    // The second run did not call start; it got the result of the call already waiting on the
    // promise.
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(flight.isRunning());
    release.setValue(5);
    EXPECT_EQ(a.result(), 5);
    EXPECT_EQ(b.result(), 5);
    EXPECT_FALSE(flight.isRunning());
    // The promise is already completed, so this call ends at once; only the count matters, and its
    // result is dropped.
    flight.run(start);
    EXPECT_EQ(started, 2);
}

TEST(Generation, OnlyTheLatestAttemptIsCurrent) {
    toolkit::Generation generation;
    auto first = generation.next();
    auto second = generation.next();
    EXPECT_FALSE(generation.isCurrent(first));
    EXPECT_TRUE(generation.isCurrent(second));
}

TEST(LifetimeGuard, TokenReportsTheOwnerGone) {
    auto guard = std::make_unique<toolkit::LifetimeGuard>();
    auto token = guard->token();
    EXPECT_TRUE(token.alive());
    // The token has to stay readable after its guard is destroyed, as that is when it is asked.
    guard.reset();
    EXPECT_FALSE(token.alive());
}
