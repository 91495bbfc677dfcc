/*
 * Checks that the history search index answers exactly as a plain comparison of the texts does,
 * with results given as positions in the filtered list, not as entry ids. One test puts each query
 * to a direct match of every entry, to an index built from the list and to an empty index, and
 * wants one answer from all three. The other filters a list that differs from the indexed one and
 * feeds the resulting positions into a picked sub-list.
 */
#include "app/core/HistorySearchIndex.h"

#include <gtest/gtest.h>

namespace {

// Each entry gets a translation made from its id, so a query can hit a text other than the
// original: "译文 3" finds id 3, which stands at position 2.
HistoryEntry searchEntry(qint64 id, const QString& original,
                         std::optional<QString> previewOriginal = std::nullopt,
                         std::optional<QString> previewTranslated = std::nullopt) {
    HistoryEntry entry;
    entry.id = id;
    entry.originalText = original;
    entry.translatedText = QStringLiteral("译文 %1").arg(id);
    entry.previewOriginal = std::move(previewOriginal);
    entry.previewTranslated = std::move(previewTranslated);
    return entry;
}

// A high surrogate with no low one after it is held by QString as it is, but does not survive a
// conversion to UTF-8.
QString withLoneSurrogate(const QString& text) {
    return QString(QChar(char16_t(0xD800))) + text;
}

} // namespace

TEST(HistorySearchIndexTest, AnswersWhatComparingEachLowerCasedTextAnswers) {
    const SharedList<HistoryEntry> entries(std::vector<HistoryEntry>{
        searchEntry(1, QStringLiteral("Budget REVIEW")),
        searchEntry(2, QStringLiteral("def"), QStringLiteral("abc")),
        searchEntry(3, QStringLiteral("ÄRGER über die Straße")),
        searchEntry(4, withLoneSurrogate(QStringLiteral("x?y"))),
        searchEntry(5, QStringLiteral("other"), std::nullopt, QStringLiteral("Weekly SYNC")),
    });
    const HistorySearchIndex index(entries);
    // Nothing is indexed here, so its filter has to find the matches from the list it is handed.
    const HistorySearchIndex none;
    // Queries are already in lower case, and the expected positions ascend. "e", for example,
    // occurs in entries 0, 1, 2 and 4 but not in "x?y" at position 3.
    const struct {
        QString query;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {QStringLiteral("review"), {0}},
        // Texts never run into one another: "abc" then "def".
        {QStringLiteral("cd"), {}},
        {QStringLiteral("abc"), {1}},
        {QStringLiteral("ärger über"), {2}},
        {QStringLiteral("straße"), {2}},
        // UTF-8 cannot carry a lone surrogate; that entry is compared as it is.
        {QStringLiteral("?"), {3}},
        {QStringLiteral("weekly sync"), {4}},
        {QStringLiteral("译文 3"), {2}},
        {QStringLiteral("e"), {0, 1, 2, 4}},
        {QStringLiteral("t"), {0, 2, 4}},
        {QStringLiteral("a") + QChar(char16_t(0)), {}},
        {withLoneSurrogate(QStringLiteral("x")).toLower(), {3}},
        {QStringLiteral("nowhere"), {}},
    };
    for (const auto& c : cases) {
        // The entry-by-entry answer is checked against the table first, so a wrong expectation
        // shows up apart from a fault in the index.
        std::vector<std::uint32_t> direct;
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            if (HistorySearchIndex::matches(entries[i], c.query)) {
                direct.push_back(i);
            }
        }
        EXPECT_EQ(direct, c.expected) << c.query.toStdString();
        EXPECT_EQ(index.filter(entries, c.query), c.expected) << c.query.toStdString();
        EXPECT_EQ(none.filter(entries, c.query), c.expected) << c.query.toStdString();
    }
}

TEST(HistorySearchIndexTest, AListThatChangedSinceTheIndexIsStillAnsweredExactly) {
    const SharedList<HistoryEntry> indexed(std::vector<HistoryEntry>{
        searchEntry(1, QStringLiteral("first review")),
        searchEntry(2, QStringLiteral("second review")),
        searchEntry(3, QStringLiteral("third")),
    });
    const HistorySearchIndex index(indexed);
    // One deleted, one not indexed, the order of two swapped.
    const SharedList<HistoryEntry> listed(std::vector<HistoryEntry>{
        searchEntry(3, QStringLiteral("third")),
        searchEntry(9, QStringLiteral("new review")),
        searchEntry(1, QStringLiteral("first review")),
    });
    // Id 9 was never indexed and is still found at position 1; id 1 was indexed at position 0 and
    // must be reported at 2, its place in this list.
    EXPECT_EQ(index.filter(listed, QStringLiteral("review")), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(index.filter(listed, QStringLiteral("third")), (std::vector<std::uint32_t>{0}));

    // A selection of a list picks from the whole list's items.
    const SharedList<HistoryEntry> picked =
        SharedList<HistoryEntry>::picked(listed, index.filter(listed, QStringLiteral("review")));
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].id, 9);
    EXPECT_EQ(picked.back().id, 1);
    // Position 1 counts within `picked`, which holds ids 9 and 1, so it gives id 1; counted in
    // `listed` it would give id 9.
    const SharedList<HistoryEntry> again = SharedList<HistoryEntry>::picked(picked, {1});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().id, 1);
    // The right-hand list is built separately, so equality has to rest on the entries and not on
    // shared storage.
    EXPECT_EQ(again, SharedList<HistoryEntry>({searchEntry(1, QStringLiteral("first review"))}));
}
