#include "app/core/CaptionReducerKeyIndex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keys as the reducer holds them: the index reads them back by entry number.
struct HeldKeys {
    std::vector<QString> keys;
    CaptionReducerKeyIndex index;

    const QString& operator()(int entry) const { return keys[static_cast<std::size_t>(entry)]; }
    int find(const QString& key) const { return index.find(key, *this); }
    void add(const QString& key) {
        index.insert(key, static_cast<int>(keys.size()));
        keys.push_back(key);
    }
};

QString keyNumber(int n) {
    return QStringLiteral("1") + QChar(0) + QStringLiteral("system") + QChar(0) +
           QStringLiteral("s-%1").arg(n);
}

// Every key filed is found under an equal text, at every size the index grows through, and
// no key it does not hold is found; an empty index finds nothing.
TEST(CaptionReducerKeyIndex, FindsEveryKeyFiledAndNoOther) {
    HeldKeys held;
    EXPECT_EQ(held.find(keyNumber(0)), -1);
    EXPECT_EQ(held.find(QString()), -1);
    for (int n = 0; n < 5000; ++n) {
        held.add(keyNumber(n));
        if (n % 97 == 0 || (n & (n - 1)) == 0) {
            for (int m = 0; m <= n; ++m) {
                // A text formed anew: equal to the one filed, not the same.
                ASSERT_EQ(held.find(keyNumber(m)), m) << "after " << n;
            }
            EXPECT_EQ(held.find(keyNumber(n + 1)), -1) << "after " << n;
            EXPECT_EQ(held.find(keyNumber(-1)), -1) << "after " << n;
        }
    }
    EXPECT_EQ(held.index.size(), 5000u);
}

// Keys that differ only where a hash of a short prefix would not look, and keys with empty
// parts, stay apart; room reserved up front changes nothing that is found.
TEST(CaptionReducerKeyIndex, TellsNearKeysApart) {
    const std::vector<QString> keys = {
        QString(),
        QStringLiteral("0") + QChar(0) + QChar(0),
        QStringLiteral("0") + QChar(0) + QStringLiteral("system") + QChar(0),
        QStringLiteral("0") + QChar(0) + QStringLiteral("system") + QChar(0) + QStringLiteral("a"),
        QStringLiteral("0") + QChar(0) + QStringLiteral("system") + QChar(0) + QStringLiteral("b"),
        QStringLiteral("00") + QChar(0) + QStringLiteral("system") + QChar(0) + QStringLiteral("a"),
        QStringLiteral("0") + QChar(0) + QStringLiteral("microphone") + QChar(0) +
            QStringLiteral("a"),
    };
    for (const bool reserved : {false, true}) {
        HeldKeys held;
        if (reserved) {
            held.index.reserve(keys.size() * 50);
        }
        for (const QString& key : keys) {
            held.add(key);
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(held.find(keys[i]), static_cast<int>(i)) << i << " reserved " << reserved;
        }
        EXPECT_EQ(held.find(QStringLiteral("a")), -1);
    }
}

} // namespace
