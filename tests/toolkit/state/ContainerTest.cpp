/*
 * Checks how cells behave inside a container: creation on first use, notification, re-creation,
 * release, overrides, cycles and failures. A descriptor such as Provider or StateProvider names a
 * cell and carries its create function, while the value lives in the container that reads it. The
 * create function gets a Ref, through which it watches other cells, listens to them or registers
 * disposal callbacks. Several tests write these steps to a Log and compare the whole list, so
 * their order is checked too. Each Log is declared before its container, because teardown still
 * runs callbacks that write to it.
 */
#include "tests/support/CoroTest.h"
#include "toolkit/core/Errors.h"
#include "toolkit/state/Provider.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace toolkit::state;
using toolkit::StateError;

namespace {

using Log = std::vector<QString>;

// Runs the queued work (autoDispose checks) that follows the current call.
void settle() {
    // Without arguments this delivers the calling thread's posted events at once, so no event loop
    // has to run. Until a test calls settle(), a queued check is still pending, which lets the
    // test look at a cell both before and after its release.
    QCoreApplication::sendPostedEvents();
}

// Makes disposal visible by writing to the log. The log is held by reference, so it must outlive
// each Counter, including one that a container disposes during its own teardown.
class Counter : public StateNotifier<int> {
public:
    explicit Counter(Log& log)
        : StateNotifier<int>(0)
        , m_log(log) {}
    void increment() { setState(state() + 1); }
    void set(int value) { setState(value); }

protected:
    void onDisposed() override { m_log.push_back(QStringLiteral("counter disposed")); }

private:
    Log& m_log;
};

} // namespace

TEST(ProviderContainer, CreatesACellOnceOnFirstUse) {
    int created = 0;
    Provider<std::shared_ptr<int>> service{[&](Ref&) {
                                               ++created;
                                               return std::make_shared<int>(7);
                                           },
                                           QStringLiteral("service")};
    // A copy of a descriptor names the same cell.
    const auto alias = service;
    ProviderContainer container;
    EXPECT_EQ(created, 0);
    // Asking whether a cell exists must not create it: created is still 1 after the two reads
    // below.
    EXPECT_FALSE(container.exists(service));
    auto first = container.read(service);
    auto second = container.read(alias);
    EXPECT_EQ(created, 1);
    // Equality of shared_ptr compares addresses, so this proves one shared object and not two
    // objects that both hold 7.
    EXPECT_EQ(first, second);
    EXPECT_EQ(*first, 7);

    // Another container has its own cells.
    ProviderContainer other;
    EXPECT_NE(other.read(service), first);
    EXPECT_EQ(created, 2);
}

TEST(ProviderContainer, ListenersGetPreviousAndNextAndStopWhenClosed) {
    StateProvider<int> count{[](Ref&) { return 1; }, QStringLiteral("count")};
    ProviderContainer container;
    std::vector<std::pair<int, int>> seen;
    std::vector<std::optional<int>> previousSeen;
    auto subscription =
        container.listen(count, [&](int previous, int next) { seen.emplace_back(previous, next); });
    // With true as the last argument the listener is called inside listen(). No earlier value
    // exists then, so a listener that takes an optional gets an empty one.
    auto immediate = container.listen(
        count, [&](const std::optional<int>& previous, int) { previousSeen.push_back(previous); },
        true);
    ASSERT_EQ(previousSeen.size(), 1U);
    EXPECT_FALSE(previousSeen[0].has_value());
    // Generic lambdas get the plain form.
    std::vector<int> genericSeen;
    // This lambda would accept either form of previous. The assignment to a vector of int compiles
    // because previous arrives as a plain int; on the immediate call it is the current value,
    // giving {1, 1}.
    auto generic = container.listen(
        count,
        [&](const auto& previous, const auto& next) {
            genericSeen = {previous, next};
        },
        true);
    EXPECT_EQ(genericSeen, (std::vector<int>{1, 1}));

    container.set(count, 2);
    container.set(count, 2); // equal: nobody is told
    // The function receives the current value, so 2 becomes 20 and listeners see the pair 2, 20.
    container.update(count, [](int value) { return value * 10; });
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 2}, {2, 20}}));
    EXPECT_EQ(previousSeen.back(), std::optional<int>(2));

    subscription.close();
    EXPECT_FALSE(subscription.isActive());
    container.set(count, 21);
    EXPECT_EQ(seen.size(), 2U);
    // Four calls: the immediate one with an empty previous, then 1, 2 and 20 as previous values.
    // The equal set(2) added none, and closing the other subscription did not affect this one.
    EXPECT_EQ(previousSeen.size(), 4U);
    EXPECT_EQ(container.read(count), 21);
}

TEST(ProviderContainer, ListenersMayChangeCellsAndEndSubscriptionsWhileNotified) {
    StateProvider<int> source{[](Ref&) { return 0; }, QStringLiteral("source")};
    StateProvider<int> mirror{[](Ref&) { return 0; }, QStringLiteral("mirror")};
    ProviderContainer container;
    // Declared ahead of the first listener, whose lambda captures it by reference, and assigned
    // afterwards. No change happens in between, so the lambda does not run on the empty
    // subscription.
    Subscription second;
    int secondCalls = 0;
    auto first = container.listen(source, [&](int, int next) {
        // The write to another cell takes effect inside the notification, so the read on the next
        // line already sees the new value.
        container.set(mirror, next * 2);
        EXPECT_EQ(container.read(mirror), next * 2);
        // Ends a subscription whose turn in the current round has not come yet. It must be
        // skipped, which is why secondCalls stays 0. Later rounds close it again, so a repeated
        // close has to be harmless.
        second.close();
    });
    second = container.listen(source, [&](int, int) { ++secondCalls; });
    // A listener that clamps the cell it listens to: one nested round, then quiet.
    auto clamp = container.listen(source, [&](int, int next) {
        if (next > 10) {
            container.set(source, 10);
        }
    });

    // Trace: 50 makes mirror 100 and closes second, then the clamp sets source to 10. That round
    // makes mirror 20, and the clamp stays quiet because 10 is not above 10.
    container.set(source, 50);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(container.read(source), 10);
    EXPECT_EQ(container.read(mirror), 20);

    // A listener that keeps changing its own cell (here fighting the clamp) is stopped, not
    // left to overflow the stack or to branch without end.
    auto runaway =
        container.listen(source, [&](int, int next) { container.set(source, next + 1); });
    // What matters here is that the call returns. The value at which the container gives up is
    // deliberately not checked, and the next lines show that source still notifies normally once
    // both fighting listeners are closed.
    container.set(source, 0);
    runaway.close();
    clamp.close();
    container.set(source, 3);
    EXPECT_EQ(container.read(mirror), 6);

    // A listener that re-creates the cell it listens to, which changes every time, is stopped
    // too (re-creations run in a loop, not nested).
    int created = 0;
    Provider<int> restless{[&](Ref&) { return ++created; }, QStringLiteral("restless")};
    // Listening creates value 1. The invalidate below produces 2, which differs, so the listener
    // invalidates again and gets 3, and so on until the container stops the loop.
    auto churn = container.listen(restless, [&](int, int) { container.invalidate(restless); });
    container.invalidate(restless);
    EXPECT_GT(created, 2);
    churn.close();
    const int settled = created;
    // With no listener left, invalidating disposes the instance without making a new one, so the
    // count stands still.
    container.invalidate(restless);
    EXPECT_EQ(created, settled);
}

TEST(ProviderContainer, WatchingCellIsRecreatedAfterTheOldInstanceIsDisposed) {
    Log log;
    StateProvider<int> base{[](Ref&) { return 1; }, QStringLiteral("base")};
    Provider<int> doubled{[&](Ref& ref) {
                              const int value = ref.watch(base) * 2;
                              log.push_back(QStringLiteral("create %1").arg(value));
                              // The callback runs long after the create function has returned, so
                              // value is captured by copy. A reference to that local would dangle.
                              ref.onDispose([&log, value] {
                                  log.push_back(QStringLiteral("dispose %1").arg(value));
                              });
                              return value;
                          },
                          QStringLiteral("doubled")};
    ProviderContainer container;
    auto subscription = container.listen(doubled, [&](int previous, int next) {
        log.push_back(QStringLiteral("changed %1 -> %2").arg(previous).arg(next));
    });
    container.set(base, 5);
    // The old instance is disposed before its replacement is created, and the listener hears of
    // the change last. A create function can therefore rely on its predecessor's resources being
    // released.
    EXPECT_EQ(log, (Log{QStringLiteral("create 2"), QStringLiteral("dispose 2"),
                        QStringLiteral("create 10"), QStringLiteral("changed 2 -> 10")}));

    // Without listeners the cell is disposed at once but re-created only on its next use.
    subscription.close();
    log.clear();
    container.set(base, 6);
    EXPECT_EQ(log, (Log{QStringLiteral("dispose 10")}));
    EXPECT_EQ(container.read(doubled), 12);
    EXPECT_EQ(log.back(), QStringLiteral("create 12"));

    // read() does not make a dependency.
    int readerCreated = 0;
    Provider<int> reader{[&](Ref& ref) {
                             ++readerCreated;
                             // Base is 6 when this runs. Setting it to 7 leaves reader at 6 with a
                             // single creation, whereas ref.watch would have dropped the instance.
                             return ref.read(base);
                         },
                         QStringLiteral("reader")};
    EXPECT_EQ(container.read(reader), 6);
    container.set(base, 7);
    EXPECT_EQ(container.read(reader), 6);
    EXPECT_EQ(readerCreated, 1);
}

TEST(ProviderContainer, InvalidateDisposesNowAndRecreatesListenedCells) {
    Log log;
    int created = 0;
    Provider<int> cell{[&](Ref& ref) {
                           const int generation = ++created;
                           ref.onDispose([&log, generation] {
                               log.push_back(QStringLiteral("dispose %1").arg(generation));
                           });
                           return generation;
                       },
                       QStringLiteral("cell")};
    ProviderContainer container;
    std::vector<int> values;
    auto subscription = container.listen(cell, [&](int, int next) { values.push_back(next); });
    container.invalidate(cell);
    // Just one disposal is logged: the first instance is gone, and its replacement, created
    // because the cell has a listener, is still alive. Its value 2 differs from 1, so the listener
    // is told.
    EXPECT_EQ(log, (Log{QStringLiteral("dispose 1")}));
    EXPECT_EQ(values, (std::vector<int>{2}));
}

TEST(ProviderContainer, TearDownDisposesNewestInstanceFirst) {
    Log log;
    // The name is copied into both inner lambdas because they outlive this call. The log is taken
    // by reference and is shared by the cells.
    auto logged = [&log](const QString& name) {
        return [&log, name](Ref& ref) {
            ref.onDispose([&log, name] { log.push_back(name); });
            return 0;
        };
    };
    StateProvider<bool> useLate{[](Ref&) { return false; }, QStringLiteral("useLate")};
    Provider<int> late{logged(QStringLiteral("late")), QStringLiteral("late")};
    Provider<int> early{[&](Ref& ref) {
                            if (ref.watch(useLate)) {
                                ref.watch(late);
                            }
                            ref.onDispose([&log] { log.push_back(QStringLiteral("early")); });
                            return 0;
                        },
                        QStringLiteral("early")};
    Provider<int> middle{logged(QStringLiteral("middle")), QStringLiteral("middle")};
    Provider<int> last{[&](Ref& ref) {
                           ref.watch(middle);
                           ref.onDispose([&log] { log.push_back(QStringLiteral("last")); });
                           return 0;
                       },
                       QStringLiteral("last")};
    {
        ProviderContainer container;
        container.read(early);
        container.read(last);
        // early is re-created and now watches a cell created after it: early must still go
        // before the cell it watches.
        container.set(useLate, true);
        log.clear();
        container.read(early);
        // An empty log proves that re-creating early disposed nothing, so the entries checked
        // after the block come from teardown alone.
        ASSERT_TRUE(log.empty());
    }
    // Watched cells finish creation before the cell that watches them: middle, last, late, then
    // the new early. Teardown is the reverse of that, so a cell's disposal callback runs while the
    // cells it watches still exist.
    EXPECT_EQ(log, (Log{QStringLiteral("early"), QStringLiteral("late"), QStringLiteral("last"),
                        QStringLiteral("middle")}));
}

TEST(ProviderContainer, AutoDisposeCellIsReleasedWhenNothingListensOrWatches) {
    Log log;
    int created = 0;
    Provider<int> temporary{[&](Ref& ref) {
                                ++created;
                                ref.onDispose(
                                    [&log] { log.push_back(QStringLiteral("released")); });
                                return created;
                            },
                            QStringLiteral("temporary"), autoDispose};
    ProviderContainer container;

    // Read, then listened to in the same turn: survives.
    EXPECT_EQ(container.read(temporary), 1);
    // The read above has no lasting user, so the cell's survival depends on this subscription
    // being in place before settle() runs the check.
    auto subscription = container.listen(temporary, [](int, int) {});
    settle();
    EXPECT_TRUE(container.exists(temporary));
    subscription.close();
    // Closing the last subscription does not release the cell on the spot. That leaves the rest of
    // the turn for someone else to pick it up.
    EXPECT_TRUE(log.empty());
    settle();
    EXPECT_EQ(log, (Log{QStringLiteral("released")}));
    EXPECT_FALSE(container.exists(temporary));
    // The value 2 shows that this is a new instance. It is again unused, and the watcher below
    // must take hold of it before the next settle().
    EXPECT_EQ(container.read(temporary), 2);

    // Kept while another cell watches it; released once that cell stops watching.
    StateProvider<bool> wanted{[](Ref&) { return true; }, QStringLiteral("wanted")};
    Provider<int> watcher{[&](Ref& ref) { return ref.watch(wanted) ? ref.watch(temporary) : 0; },
                          QStringLiteral("watcher")};
    auto watching = container.listen(watcher, [](int, int) {});
    settle();
    EXPECT_TRUE(container.exists(temporary));
    log.clear();
    // The listened watcher is re-created at once and takes the branch that returns 0 without
    // watching temporary. Dependencies thus come from the latest run, and temporary is left
    // without a user.
    container.set(wanted, false);
    settle();
    EXPECT_EQ(log, (Log{QStringLiteral("released")}));
    EXPECT_FALSE(container.exists(temporary));
}

TEST(ProviderContainer, OverridesReplaceCellsBeforeFirstUse) {
    Log log; // outlives the container, whose teardown disposes the notifier
    Provider<QString> name{[](Ref&) { return QStringLiteral("real"); }, QStringLiteral("name")};
    StateProvider<int> start{[](Ref&) { return 1; }, QStringLiteral("start")};
    Provider<QString> greeting{[&](Ref& ref) { return QStringLiteral("hi ") + ref.watch(name); },
                               QStringLiteral("greeting")};
    ProviderContainer container;
    // A plain value replaces the create function altogether, while the override below supplies
    // another function. Greeting needs no change, because its watch resolves to the overridden
    // cell.
    container.overrideWith(name, QStringLiteral("fake"));
    container.overrideWith(start, [](Ref&) { return 42; });
    EXPECT_EQ(container.read(greeting), QStringLiteral("hi fake"));
    EXPECT_EQ(container.read(start), 42);
    // Reading greeting has already created name in this container, so it is too late to replace
    // it.
    EXPECT_THROW(container.overrideWith(name, QStringLiteral("late")), StateError);

    NotifierProvider<Counter> counter{[&](Ref&) { return std::make_shared<Counter>(log); },
                                      QStringLiteral("counter")};
    auto fake = std::make_shared<Counter>(log);
    // The state is set before any container knows the notifier. The cell must start from it,
    // reading 9 and not Counter's initial 0.
    fake->set(9);
    container.overrideWith(counter, fake);
    EXPECT_EQ(container.read(counter), 9);
    // Comparing addresses shows that the container uses the given object itself and did not run
    // the create function.
    EXPECT_EQ(&container.notifier(counter), fake.get());
}

TEST(ProviderContainer, NotifierCellMirrorsItsStateAndDisposesTheNotifier) {
    Log log;
    StateProvider<int> resets{[](Ref&) { return 0; }, QStringLiteral("resets")};
    NotifierProvider<Counter> counter{[&](Ref& ref) {
                                          ref.watch(resets);
                                          return std::make_shared<Counter>(log);
                                      },
                                      QStringLiteral("counter")};
    // Held by pointer so that the test can destroy the container while second and subscription are
    // still around.
    auto container = std::make_unique<ProviderContainer>();
    std::vector<std::pair<int, int>> seen;
    auto subscription = container->listen(
        counter, [&](int previous, int next) { seen.emplace_back(previous, next); });
    // Keeps a share of the notifier, so the object stays valid after the cell drops it and can be
    // poked once disposed.
    auto first = container->notifierPtr(counter);
    first->increment();
    container->notifier(counter).increment();
    EXPECT_EQ(container->read(counter), 2);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));

    // Re-creation disposes the old notifier; what it does afterwards reaches nobody.
    container->set(resets, 1);
    EXPECT_EQ(log, (Log{QStringLiteral("counter disposed")}));
    EXPECT_FALSE(first->mounted());
    // The new Counter starts at 0. The listener sees this as an ordinary change from 2 to 0, the
    // third and last entry.
    EXPECT_EQ(seen.back(), (std::pair<int, int>{2, 0}));
    first->increment();
    EXPECT_EQ(container->read(counter), 0);
    EXPECT_EQ(seen.size(), 3U);

    auto second = container->notifierPtr(counter);
    container.reset();
    EXPECT_FALSE(second->mounted());
    // One entry for each Counter: the first from re-creation, the second from the container's
    // teardown.
    EXPECT_EQ(log.size(), 2U);
    // A subscription that outlives its container is harmless.
    subscription.close();
}

TEST(ProviderContainer, DependencyCycleThrowsInsteadOfRecursing) {
    // The lambda captures the variable that is being initialised. That is fine because it runs on
    // the first read, when self is complete.
    Provider<int> self{[&](Ref& ref) { return ref.watch(self) + 1; }, QStringLiteral("self")};
    // Lets first refer to a cell declared after it. The pointer must be set before anything reads
    // first, since the lambda dereferences it.
    Provider<int>* second = nullptr;
    Provider<int> first{[&](Ref& ref) { return ref.watch(*second); }, QStringLiteral("first")};
    Provider<int> secondCell{[&](Ref& ref) { return ref.watch(first); }, QStringLiteral("second")};
    second = &secondCell;
    Provider<int> fine{[](Ref&) { return 3; }, QStringLiteral("fine")};

    ProviderContainer container;
    EXPECT_THROW(container.read(self), StateError);
    try {
        container.read(first);
        FAIL() << "a cycle must throw";
    } catch (const StateError& error) {
        // The path lists descriptor names in the order they were watched and ends with the one met
        // again. The name comes from the descriptor, hence second and not secondCell.
        EXPECT_STREQ(error.what(), "Dependency cycle: first -> second -> first");
    }
    // The failure is kept, and the container stays usable.
    EXPECT_THROW(container.read(first), StateError);
    EXPECT_EQ(container.read(fine), 3);
}

TEST(ProviderContainer, FailedCreateIsRethrownUntilADependencyChanges) {
    StateProvider<int> input{[](Ref&) { return -1; }, QStringLiteral("input")};
    Provider<int> checked{[&](Ref& ref) {
                              // The watch comes before the throw, so the failed cell still depends
                              // on input. That is what lets the change to 4 clear the failure.
                              const int value = ref.watch(input);
                              if (value < 0) {
                                  throw StateError(QStringLiteral("negative"));
                              }
                              return value;
                          },
                          QStringLiteral("checked")};
    ProviderContainer container;
    EXPECT_THROW(container.read(checked), StateError);
    EXPECT_THROW(container.read(checked), StateError);
    container.set(input, 4);
    EXPECT_EQ(container.read(checked), 4);
}

TEST(ProviderContainer, RefCanListenAndStopsWithItsCell) {
    StateProvider<int> source{[](Ref&) { return 0; }, QStringLiteral("source")};
    StateProvider<int> generation{[](Ref&) { return 0; }, QStringLiteral("generation")};
    std::vector<int> heard;
    Provider<int> observer{
        [&](Ref& ref) {
            const int own = ref.watch(generation);
            ref.listen(source, [&heard, own](int, int next) { heard.push_back(own * 100 + next); });
            return own;
        },
        QStringLiteral("observer")};
    ProviderContainer container;
    container.read(observer);
    container.set(source, 1);
    container.set(generation, 1);
    // Nothing listens to observer, so the change of generation merely disposed it. This read
    // creates the instance whose listener hears the next change.
    container.read(observer);
    container.set(source, 2);
    // The first instance's listener ended with it.
    EXPECT_EQ(heard, (std::vector<int>{1, 102}));

    // A Ref kept past its cell's instance refuses to work.
    std::optional<Ref> kept;
    Provider<int> keeper{[&](Ref& ref) {
                             // Copies the Ref out of the create function. The copy stays tied to
                             // this one instance of keeper, so after the invalidate it reports
                             // unmounted and throws.
                             kept = ref;
                             return 0;
                         },
                         QStringLiteral("keeper")};
    container.read(keeper);
    EXPECT_TRUE(kept->mounted());
    EXPECT_EQ(kept->read(source), 2);
    container.invalidate(keeper);
    EXPECT_FALSE(kept->mounted());
    EXPECT_THROW(kept->read(source), StateError);
    EXPECT_THROW(kept->onDispose([] {}), StateError);
}
