/*
 * Checks provider families, which turn a key into a descriptor: equal keys name the same cell,
 * different keys separate ones. The tests cover invalidating and overriding a single member or the
 * whole family. Keys are either hashable or, like HistoryKey, come with a function that describes
 * them as text.
 */
#include "toolkit/core/Errors.h"
#include "toolkit/state/Provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace toolkit::state;
using toolkit::StateError;

namespace {

// A small record key without std::hash: it is identified by its description.
struct HistoryKey {
    qint64 historyId;
    QString userId;
    // Equality alone does not let a type serve as a key without a description, as the last test
    // shows.
    bool operator==(const HistoryKey&) const = default;
};

// Different keys must give different texts, or they would share a cell. The number comes first, so
// the first slash ends it whatever userId contains: id 1 with user u2 gives 1/u2.
QString describe(const HistoryKey& key) {
    return QStringLiteral("%1/%2").arg(key.historyId).arg(key.userId);
}

} // namespace

TEST(ProviderFamily, OneCellPerKeyAndWholeFamilyInvalidation) {
    std::vector<QString> created;
    std::vector<QString> disposed;
    ProviderFamily<QString, QString> greeting{
        [&](Ref& ref, const QString& user) {
            created.push_back(user);
            ref.onDispose([&disposed, user] { disposed.push_back(user); });
            return QStringLiteral("hello ") + user;
        },
        QStringLiteral("greeting")};
    Provider<int> unrelated{[](Ref&) { return 1; }, QStringLiteral("unrelated")};
    ProviderContainer container;
    EXPECT_EQ(container.read(greeting(QStringLiteral("ann"))), QStringLiteral("hello ann"));
    EXPECT_EQ(container.read(greeting(QStringLiteral("bob"))), QStringLiteral("hello bob"));
    // Each call of greeting builds a fresh descriptor, yet the equal key finds the existing cell.
    // That is why created holds two entries after three reads.
    EXPECT_EQ(container.read(greeting(QStringLiteral("ann"))), QStringLiteral("hello ann"));
    container.read(unrelated);
    EXPECT_EQ(created.size(), 2U);
    EXPECT_EQ(greeting(QStringLiteral("ann")).name(), QStringLiteral("greeting(ann)"));

    container.invalidate(greeting(QStringLiteral("bob")));
    EXPECT_EQ(disposed, (std::vector<QString>{QStringLiteral("bob")}));

    std::vector<QString> heard;
    auto subscription =
        container.listen(greeting(QStringLiteral("ann")),
                         [&](const QString&, const QString& next) { heard.push_back(next); });
    created.clear();
    disposed.clear();
    // Reaches the members that are live in this container. The listened ann is re-created
    // immediately, and bob, disposed earlier and not read since, adds nothing to either list.
    container.invalidate(greeting);
    // ann was live: disposed and re-created (listened); bob was already invalidated.
    EXPECT_EQ(disposed, (std::vector<QString>{QStringLiteral("ann")}));
    EXPECT_EQ(created, (std::vector<QString>{QStringLiteral("ann")}));
    EXPECT_EQ(heard.size(), 0U); // equal value: no change to report
    EXPECT_TRUE(container.exists(unrelated));
}

TEST(ProviderFamily, KeysOfEveryKindAndFamilyOverrides) {
    int futureCalls = 0;
    FutureProviderFamily<int, int> square{[&](Ref&, const int& key) {
                                              ++futureCalls;
                                              return detail::readyTask(key * key);
                                          },
                                          QStringLiteral("square")};
    StateProviderFamily<QString, HistoryKey> label{
        [](Ref&, const HistoryKey& key) { return describe(key); }, QStringLiteral("label"),
        keepAlive, describe};
    ProviderContainer container;
    // The task is already finished when the create function returns it, so the data is there on
    // the first read with no loading phase.
    EXPECT_EQ(container.read(square(3)).value(), 9);
    EXPECT_EQ(container.read(square(4)).value(), 16);

    const HistoryKey first{1, QStringLiteral("u1")};
    const HistoryKey sameAsFirst{1, QStringLiteral("u1")};
    const HistoryKey otherUser{1, QStringLiteral("u2")};
    // Sets a cell that has not been read before. The equal key sees the edit, while the key with
    // another user still gets its created text, 1/u2.
    container.set(label(first), QStringLiteral("edited"));
    EXPECT_EQ(container.read(label(sameAsFirst)), QStringLiteral("edited"));
    EXPECT_EQ(container.read(label(otherUser)), QStringLiteral("1/u2"));

    ProviderContainer fake;
    fake.overrideWith(square, [](Ref&, const int& key) { return detail::readyTask(-key); });
    EXPECT_EQ(fake.read(square(5)).value(), -5);
    // The family already has a live member in this container, square(5), so replacing its create
    // function is refused.
    EXPECT_THROW(fake.overrideWith(square, [](Ref&, const int&) { return detail::readyTask(0); }),
                 StateError);
    // A single member can be overridden too.
    ProviderContainer single;
    // Takes the finished value, not a task. Key 2 gives 99 here, while key 3 still runs the real
    // function and gives 9.
    single.overrideWith(square(2), 99);
    EXPECT_EQ(single.read(square(2)).value(), 99);
    EXPECT_EQ(single.read(square(3)).value(), 9);
}

TEST(ProviderFamily, KeyWithoutHashNeedsADescription) {
    using Family = ProviderFamily<int, HistoryKey>;
    // A missing description is reported when the family is constructed, before any key is used.
    // The alias also keeps the comma of the template arguments out of the macro call.
    EXPECT_THROW(Family([](Ref&, const HistoryKey&) { return 0; }, QStringLiteral("bad")),
                 StateError);
}
