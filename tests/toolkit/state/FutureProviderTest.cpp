/*
 * Checks cells whose value arrives later through a coroutine. A Promise serves as a gate: the
 * create function returns a task that waits on it, and the test decides when to open it with a
 * value or an error. read() gives the present AsyncValue, which is loading, data or error, while
 * future() gives a SharedFuture that several coroutines can await. The tests follow both views
 * through completion, failure, invalidation, overrides and the destruction of the container during
 * a wait.
 */
#include "tests/support/CoroTest.h"
#include "toolkit/async/SharedFuture.h"
#include "toolkit/core/Errors.h"
#include "toolkit/state/Provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace toolkit::state;
using testsupport::runCoro;
using toolkit::Promise;
using toolkit::SharedFuture;
using toolkit::StateError;

namespace {

// Create functions hand their work to free coroutines: a coroutine lambda's captures die with
// the lambda, which the container may drop before the work finishes.
QCoro::Task<int> awaitGate(SharedFuture<int> gate) {
    // The gate is a by-value parameter, so the coroutine frame owns it for the whole wait.
    co_return co_await gate;
}

// The Ref is copied into the frame because the create function's reference may be gone on
// resumption. The offset is a bare pointer, so the descriptor it points to must outlive the work.
QCoro::Task<int> awaitThenWatch(SharedFuture<int> gate, Ref ref, const StateProvider<int>* offset) {
    const int value = co_await gate;
    // Runs after the wait, when the cell may already be disposed. The watch then throws
    // StateError, which ends up in the task and so reaches its awaiters.
    co_return value + ref.watch(*offset);
}

QCoro::Task<int> plusOne(SharedFuture<int> source) {
    // Unary co_await binds tighter than the plus, so 1 is added to the awaited result and not to
    // the future.
    co_return co_await source + 1;
}

} // namespace

TEST(FutureProvider, LoadingThenDataForEveryAwaiter) {
    Promise<int> gate;
    FutureProvider<int> answer{[&](Ref&) { return awaitGate(gate.future()); },
                               QStringLiteral("answer")};
    ProviderContainer container;
    std::vector<QString> transitions;
    auto subscription =
        container.listen(answer, [&](const AsyncValue<int>& previous, const AsyncValue<int>& next) {
            transitions.push_back(
                QStringLiteral("%1->%2").arg(previous.isLoading()).arg(next.hasValue()));
        });
    EXPECT_TRUE(container.read(answer).isLoading());
    std::vector<SharedFuture<int>> awaiters;
    for (int i = 0; i < 3; ++i) {
        // Each coroutine starts at once and suspends on the same shared future, so three of them
        // are waiting before the gate opens.
        awaiters.push_back(SharedFuture<int>::fromTask(plusOne(container.future(answer))));
    }
    gate.setValue(41);
    for (const auto& awaiter : awaiters) {
        // Already finished without any event processing: setting the gate resumed the whole chain
        // inside that call.
        ASSERT_TRUE(awaiter.isFinished());
        EXPECT_EQ(awaiter.result(), 42);
    }
    EXPECT_EQ(container.read(answer).value(), 41);
    // One transition, from loading to data. The initial loading state is not reported, because the
    // listener was added without the immediate call.
    EXPECT_EQ(transitions, (std::vector<QString>{QStringLiteral("1->1")}));
}

TEST(FutureProvider, LoadingThenError) {
    Promise<int> gate;
    FutureProvider<int> answer{[&](Ref&) { return awaitGate(gate.future()); },
                               QStringLiteral("answer")};
    ProviderContainer container;
    // Starts the work before the error is set, so the failure arrives through a waiting coroutine.
    auto future = container.future(answer);
    gate.setError(std::make_exception_ptr(StateError(QStringLiteral("no answer"))));
    const auto value = container.read(answer);
    ASSERT_TRUE(value.hasError());
    EXPECT_EQ(value.errorText(), QStringLiteral("no answer"));
    // Gives two ways to handle a missing value: this accessor returns null, while value() throws
    // the stored error.
    EXPECT_EQ(value.valueOrNull(), nullptr);
    EXPECT_THROW(value.value(), StateError);
    EXPECT_THROW(runCoro(future.toTask()), StateError);

    // A create function that throws before giving a task fails the same way.
    FutureProvider<int> broken{
        [](Ref&) -> QCoro::Task<int> { throw StateError(QStringLiteral("broken")); },
        QStringLiteral("broken")};
    // The lambda contains no coroutine keyword, so it is a plain function and throws before any
    // task exists. The read still returns, with the error inside the AsyncValue.
    EXPECT_EQ(container.read(broken).errorText(), QStringLiteral("broken"));
}

TEST(FutureProvider, LateResultOfAnOlderInstanceIsDropped) {
    std::vector<Promise<int>> gates;
    FutureProvider<int> answer{[&](Ref&) {
                                   // Gives each instance its own gate, so gates.size() counts the
                                   // creations. The vector may relocate earlier promises as it
                                   // grows, and they must stay connected to their futures.
                                   gates.emplace_back();
                                   return awaitGate(gates.back().future());
                               },
                               QStringLiteral("answer")};
    ProviderContainer container;
    auto oldFuture = container.future(answer);
    // Without a listener the cell is not re-created here. The read on the next line does that and
    // adds the second gate.
    container.invalidate(answer);
    EXPECT_TRUE(container.read(answer).isLoading());
    ASSERT_EQ(gates.size(), 2U);
    gates[0].setValue(1);
    // The cell now belongs to the second instance, so the 1 delivered to the first must not show
    // up as its value.
    EXPECT_TRUE(container.read(answer).isLoading());
    EXPECT_EQ(oldFuture.result(), 1); // its own awaiters still get it
    gates[1].setValue(2);
    EXPECT_EQ(container.read(answer).value(), 2);
}

TEST(FutureProvider, RefStaysUsableAcrossAwaitsAndRefusesAfterDisposal) {
    std::vector<Promise<int>> gates;
    StateProvider<int> offset{[](Ref&) { return 100; }, QStringLiteral("offset")};
    FutureProvider<int> total{[&](Ref& ref) {
                                  gates.emplace_back();
                                  return awaitThenWatch(gates.back().future(), ref, &offset);
                              },
                              QStringLiteral("total")};
    auto container = std::make_unique<ProviderContainer>();
    auto first = container->future(total);
    gates[0].setValue(1);
    EXPECT_EQ(container->read(total).value(), 101);
    // Watched after the await: a change still re-creates the cell.
    container->set(offset, 200);
    auto second = container->future(total);
    ASSERT_EQ(gates.size(), 2U);

    // The container goes away while the work waits: the work resumes safely and fails.
    container.reset();
    gates[1].setValue(1);
    ASSERT_TRUE(second.isFinished());
    // The frame outlived the container. On resumption its Ref refuses the watch, and the
    // StateError becomes the result that this awaiter sees.
    EXPECT_THROW(second.result(), StateError);
}

TEST(FutureProvider, CellWatchingAFutureIsRecreatedOnlyWithIt) {
    std::vector<Promise<int>> gates;
    FutureProvider<int> source{[&](Ref&) {
                                   gates.emplace_back();
                                   return awaitGate(gates.back().future());
                               },
                               QStringLiteral("source")};
    int derivedCreated = 0;
    FutureProvider<int> derived{[&](Ref& ref) {
                                    ++derivedCreated;
                                    // Depends on the source's future, not on its changing
                                    // AsyncValue. The source going from loading to data therefore
                                    // does not restart derived.
                                    return plusOne(ref.future(source));
                                },
                                QStringLiteral("derived")};
    ProviderContainer container;
    auto result = container.future(derived);
    gates[0].setValue(1);
    EXPECT_EQ(runCoro(result.toTask()), 2);
    // Still one creation after the source finished with 1 and derived with 2.
    EXPECT_EQ(derivedCreated, 1);
    // A new source instance means a new future, so derived is dropped along with it. The read
    // below re-creates both, and the second gate then gives 5 + 1 = 6.
    container.invalidate(source);
    EXPECT_TRUE(container.read(derived).isLoading());
    EXPECT_EQ(derivedCreated, 2);
    gates[1].setValue(5);
    EXPECT_EQ(container.read(derived).value(), 6);

    // A future cell in a cycle fails with the cycle instead of recursing.
    FutureProvider<int> loop{[&](Ref& ref) { return plusOne(ref.future(loop)); },
                             QStringLiteral("loop")};
    EXPECT_THROW(container.read(loop).value(), StateError);
}

TEST(FutureProvider, OverrideWithDataIsReadyAtOnce) {
    // Left unset on purpose: if the create function ran, the cell would stay loading and both
    // checks would fail.
    Promise<int> never;
    FutureProvider<int> answer{[&](Ref&) { return awaitGate(never.future()); },
                               QStringLiteral("answer")};
    ProviderContainer container;
    container.overrideWith(answer, 7);
    EXPECT_EQ(container.read(answer).value(), 7);
    EXPECT_TRUE(container.future(answer).isFinished());
}

TEST(FutureProvider, FutureWithoutValue) {
    Promise<void> shown;
    // The create function must return a task, hence the conversion from the shared future.
    FutureProvider<void> windowShown{[&](Ref&) { return shown.future().toTask(); },
                                     QStringLiteral("windowShown")};
    ProviderContainer container;
    EXPECT_TRUE(container.read(windowShown).isLoading());
    SharedFuture<void> future = container.future(windowShown);
    shown.setValue();
    EXPECT_TRUE(container.read(windowShown).hasValue());
    EXPECT_TRUE(future.isFinished());

    ProviderContainer fake;
    // A void result has no value to pass, so std::monostate stands in for it and marks the cell as
    // having data.
    fake.overrideWith(windowShown, std::monostate{});
    EXPECT_TRUE(fake.read(windowShown).hasValue());
}
