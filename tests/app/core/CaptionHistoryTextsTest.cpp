/*
 * Each case lists completed segments with the original and translated text expected from them. The
 * loop applies them to a fresh reducer, freezes it and takes its rows once; CaptionHistoryTexts
 * joins those rows, while the reducer's own getters join what it holds. All four results are held
 * against the same two literals, so the two ways agree whenever a case passes.
 */
#include "app/core/CaptionHistoryTexts.h"
#include "app/core/CaptionReducer.h"
#include "tests/app/core/CaptionReducerFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace testsupport::reducer;

// The texts joined from a frozen session's rows are the ones its reducer joins from its
// indexes: the store takes the first at the end of a live session, the second when it
// finishes a session from stored rows.
TEST(CaptionHistoryTexts, RowsJoinToTheTextsTheReducerGives) {
    // With no partial segment in the cases, the freeze below has no unfinished caption to end, and
    // the texts depend on the joining alone.
    const auto done = CaptionStatus::completed;
    // Rows are joined with a line break, and a row whose joined text is empty adds no line. Within
    // one row an empty translation still counts: eins, an empty text and uno give eins, a blank
    // line and uno, while a row whose single translation is empty vanishes. A translation whose
    // source is not held forms a row of its own, so t9 gives neun without adding to the original
    // text.
    const struct {
        const char* name;
        std::vector<CaptionSegment> segments;
        QString original;
        QString translated;
    } rows[] = {
        {"rows of a source and its translation",
         {src(QStringLiteral("s1"), 1, QStringLiteral("one"), done),
          tr(QStringLiteral("t1"), 1, QStringLiteral("eins"), bySource(QStringLiteral("s1")), done),
          src(QStringLiteral("s2"), 1, QStringLiteral("two"), done),
          tr(QStringLiteral("t2"), 1, QStringLiteral("zwei"), bySource(QStringLiteral("s2")),
             done)},
         QStringLiteral("one\ntwo"),
         QStringLiteral("eins\nzwei")},
        {"a source without translation and a translation without source",
         {src(QStringLiteral("s1"), 1, QStringLiteral("one"), done),
          tr(QStringLiteral("t9"), 1, QStringLiteral("neun"), bySource(QStringLiteral("gone")),
             done)},
         QStringLiteral("one"),
         QStringLiteral("neun")},
        {"empty texts are left out",
         {src(QStringLiteral("s1"), 1, QStringLiteral(""), done),
          tr(QStringLiteral("t1"), 1, QStringLiteral(""), bySource(QStringLiteral("s1")), done),
          src(QStringLiteral("s2"), 1, QStringLiteral("two"), done),
          tr(QStringLiteral("t2"), 1, QStringLiteral("zwei"), bySource(QStringLiteral("s2")),
             done)},
         QStringLiteral("two"),
         QStringLiteral("zwei")},
        {"a row's translations one a line, an empty one kept among others",
         {src(QStringLiteral("s1"), 1, QStringLiteral("one"), done),
          tr(QStringLiteral("t1"), 1, QStringLiteral("eins"), bySource(QStringLiteral("s1")), done),
          tr(QStringLiteral("t2"), 1, QStringLiteral(""), bySource(QStringLiteral("s1")), done),
          tr(QStringLiteral("t3"), 1, QStringLiteral("uno"), bySource(QStringLiteral("s1")), done),
          src(QStringLiteral("s2"), 1, QStringLiteral("two"), done)},
         QStringLiteral("one\ntwo"),
         QStringLiteral("eins\n\nuno")},
        {"translations following a source's item",
         {src(QStringLiteral("s1"), 1, QStringLiteral("one"), done, withItem(QStringLiteral("i1"))),
          tr(QStringLiteral("t1"), 1, QStringLiteral("eins"), byPrevious(QStringLiteral("i1")),
             done),
          src(QStringLiteral("s2"), 1, QStringLiteral("two"), done),
          tr(QStringLiteral("t2"), 1, QStringLiteral("zwei"), bySource(QStringLiteral("s2")),
             done)},
         QStringLiteral("one\ntwo"),
         QStringLiteral("eins\nzwei")},
        {"nothing said", {}, QString(), QString()},
    };
    for (const auto& row : rows) {
        // A new reducer for each case, since a frozen one accepts no more segments and ids such as
        // s1 come back in several cases.
        CaptionReducer reducer;
        for (const CaptionSegment& segment : row.segments) {
            reducer.apply(segment);
        }
        reducer.freeze();
        const CaptionRowList list = reducer.rows();
        EXPECT_EQ(CaptionHistoryTexts::original(list), row.original) << row.name;
        EXPECT_EQ(CaptionHistoryTexts::translated(list), row.translated) << row.name;
        EXPECT_EQ(reducer.originalText(), row.original) << row.name;
        EXPECT_EQ(reducer.translatedText(), row.translated) << row.name;
    }
}
