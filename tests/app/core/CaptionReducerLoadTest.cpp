// The bulk path must leave a reducer exactly as applying the same segments one by one does,
// also for what comes after: rows built later, further messages, freezing.
#include "app/core/CaptionReducer.h"

#include "tests/app/core/CaptionReducerFixtures.h"
#include "tests/app/core/SyntheticCaptionSession.h"

#include <gtest/gtest.h>

namespace {

using namespace testsupport::reducer;

// The bulk path over a copy of each segment, taken in order.
void loadAll(CaptionReducer& reducer, const std::vector<CaptionSegment>& segments) {
    // Counts the calls, so the third call must ask for index 2; a skipped, repeated or reordered
    // index shows up as a mismatch.
    std::size_t next = 0;
    reducer.load(segments.size(), [&segments, &next](std::size_t i) {
        EXPECT_EQ(i, next++) << "segments are taken once each, in order";
        return segments[i];
    });
}

// The strings keep the list's order, so two lists are equal only when they agree in order as well
// as in content.
std::vector<std::string> describeSegments(const std::vector<CaptionSegment>& segments) {
    std::vector<std::string> out;
    for (const auto& segment : segments) {
        out.push_back(segment.toJson().dump());
    }
    return out;
}

// The lists are compared first, because the loop below looks up each key of the applied reducer in
// the loaded one. An ASSERT here leaves this helper only: the caller goes on, and a test that
// wants to stop must ask HasFatalFailure.
void expectSameState(CaptionReducer& loaded, CaptionReducer& applied, const std::string& where) {
    ASSERT_EQ(describeSegments(loaded.segments()), describeSegments(applied.segments())) << where;
    for (const auto& segment : applied.segments()) {
        // Finding each segment by its key checks the lookup that later revisions depend on, which
        // equal lists alone would not show.
        const CaptionSegment* found = loaded.segmentFor(segment.key());
        ASSERT_NE(found, nullptr) << where;
        EXPECT_EQ(found->toJson(), segment.toJson()) << where;
    }
    EXPECT_EQ(loaded.originalText(), applied.originalText()) << where;
    EXPECT_EQ(loaded.translatedText(), applied.translatedText()) << where;
    EXPECT_EQ(describeAll(loaded.rows()), describeAll(applied.rows())) << where;
    EXPECT_EQ(describeAll(loaded.visibleRows()), describeAll(applied.visibleRows())) << where;
}

// Loads `segments` into one reducer and applies them one by one to another, then compares
// the two, again after `later` reaches both (rows already built by then), and once more
// when both are frozen.
void expectLoadMatchesApply(const std::vector<CaptionSegment>& segments,
                            const std::vector<CaptionSegment>& later, const std::string& where) {
    CaptionReducer applied;
    for (const auto& segment : segments) {
        applied.apply(segment);
    }
    CaptionReducer loaded;
    loadAll(loaded, segments);
    expectSameState(loaded, applied, where + ": loaded");
    for (const auto& segment : later) {
        // The verdicts must agree too: a message refused for its revision by one reducer must be
        // refused by the other, which needs the load to have left the right revision under each
        // key.
        EXPECT_EQ(loaded.apply(segment), applied.apply(segment)) << where;
        expectSameState(loaded, applied, where + ": after a later message");
    }
    // Freezing comes last, since a frozen reducer refuses the messages in later.
    loaded.freeze();
    applied.freeze();
    expectSameState(loaded, applied, where + ": frozen");
}

// later holds messages chosen to meet what segments left behind, such as a stale revision or a
// source that a held translation was waiting for.
struct LoadCase {
    std::string name;
    std::vector<CaptionSegment> segments;
    std::vector<CaptionSegment> later;
};

const QString kA = QStringLiteral("a");
const QString kB = QStringLiteral("b");
const QString kI1 = QStringLiteral("i1");
const QString kI2 = QStringLiteral("i2");

std::vector<LoadCase> loadCases() {
    using S = CaptionStatus;
    // Revisions must rise: of 3, 2, 5, 4 the reducer takes 3 and 5, and afterwards refuses 5 but
    // takes 6. The key has no kind in it, so translation a at revision 9 is refused beside source
    // a. In the settled case a ends at revision 3 with the text "done" and item i2, so c attaches
    // to it and b stands alone, until revision 4 brings i1 back and swaps them. In the epoch case
    // c names a source that epoch 3 gets only from later.
    return {
        {"empty", {}, {src(kA, 1, QStringLiteral("x"))}},
        {"revisions out of order",
         {src(kA, 3, QStringLiteral("three")), src(kA, 2, QStringLiteral("two")),
          src(kA, 5, QStringLiteral("five")), src(kA, 4, QStringLiteral("four"))},
         {src(kA, 5, QStringLiteral("again")), src(kA, 6, QStringLiteral("six"))}},
        {"duplicates and a kind clash under one key",
         {src(kA, 1, QStringLiteral("x")), src(kA, 1, QStringLiteral("x")),
          tr(kA, 9, QStringLiteral("t"), bySource(kA)), src(kA, 1, QStringLiteral("y"))},
         {tr(kA, 10, QStringLiteral("t"), {})}},
        {"settled text keeps, metadata follows",
         {src(kA, 1, QStringLiteral("p"), S::partial, withItem(kI1)),
          src(kA, 2, QStringLiteral("done"), S::completed, withItem(kI1)),
          src(kA, 3, QStringLiteral("later"), S::partial, withItem(kI2)),
          tr(kB, 1, QStringLiteral("by item 1"), byPrevious(kI1)),
          tr(QStringLiteral("c"), 1, QStringLiteral("by item 2"), byPrevious(kI2))},
         {src(kA, 4, QStringLiteral("x"), S::partial, withItem(kI1))}},
        {"epochs keep ids apart",
         {src(kA, 1, QStringLiteral("first epoch"), S::completed, withItem(kI1), 1),
          src(kA, 1, QStringLiteral("second epoch"), S::partial, withItem(kI1), 2),
          tr(kB, 1, QStringLiteral("to the second"), bySource(kA), S::partial, 2),
          tr(QStringLiteral("c"), 1, QStringLiteral("to a third"), bySource(kA), S::partial, 3),
          tr(QStringLiteral("d"), 1, QStringLiteral("by item, first"), byPrevious(kI1), S::partial,
             1)},
         {src(kA, 1, QStringLiteral("third epoch"), S::partial, {}, 3)}},
        {"interrupted and failed segments",
         {src(kA, 1, QStringLiteral("cut"), S::incomplete),
          src(kA, 2, QStringLiteral("resumed"), S::partial), src(kB, 1, QStringLiteral("partial")),
          src(kB, 2, QStringLiteral("broken"), S::failed),
          src(kB, 3, QStringLiteral("after failure"), S::partial),
          tr(QStringLiteral("t"), 1, QStringLiteral("cut too"), bySource(kB), S::incomplete)},
         {tr(QStringLiteral("t"), 2, QStringLiteral("again"), bySource(kA))}},
        {"translations before their sources, moving between them",
         {tr(QStringLiteral("t1"), 1, QStringLiteral("early"), bySource(kB)),
          tr(QStringLiteral("t2"), 1, QStringLiteral("by item"), byPrevious(kI1)),
          tr(QStringLiteral("t3"), 1, QStringLiteral("names a translation"),
             bySource(QStringLiteral("t1"))),
          src(kA, 1, QStringLiteral("A"), S::partial, withItem(kI1)),
          tr(QStringLiteral("t1"), 2, QStringLiteral("moved"), bySource(kA)),
          src(kB, 1, QStringLiteral("B"), S::partial, withItem(kI1)),
          src(kA, 2, QStringLiteral("A2"), S::partial, withItem(kI2)),
          tr(QStringLiteral("t4"), 1, QStringLiteral("lone"), {})},
         {src(kA, 3, QStringLiteral("A3"), S::partial, withItem(kI1)),
          tr(QStringLiteral("t2"), 2, QStringLiteral("by item 2"), byPrevious(kI2)),
          src(QStringLiteral("c"), 1, QStringLiteral("C"), S::partial, withItem(kI2))}},
    };
}

TEST(CaptionReducerLoad, MatchesApplyingOneByOne) {
    for (const LoadCase& c : loadCases()) {
        expectLoadMatchesApply(c.segments, c.later, c.name);
        // A failed ASSERT in the helpers ended only the helper, so the loop is stopped here before
        // the next case.
        ASSERT_FALSE(HasFatalFailure()) << c.name;
    }
}

// A whole churning session, every message including the rejected ones, in one call; the
// 200 rows past one block of rows are enough to span several.
TEST(CaptionReducerLoad, WholeSessionMatchesApplyingOneByOne) {
    testsupport::SyntheticSessionOptions options;
    options.sources = 700;
    options.seed = 5;
    auto messages = testsupport::syntheticSession(options);
    // The last 40 messages are copied before they are erased from messages. They then arrive one
    // by one after the bulk load, when the rows have already been built.
    const std::vector<CaptionSegment> later(messages.end() - 40, messages.end());
    messages.erase(messages.end() - 40, messages.end());
    expectLoadMatchesApply(messages, later, "session");
}

TEST(CaptionReducerLoad, OntoAHeldOrFrozenReducer) {
    // Translation t names item i2, which no source holds yet, so it starts in a row of its own.
    // The second load brings b with that item, and t must move into b's row; the same call takes a
    // to revision 2 and settles it.
    const std::vector<CaptionSegment> first = {
        src(kA, 1, QStringLiteral("A"), CaptionStatus::partial, withItem(kI1)),
        tr(QStringLiteral("t"), 1, QStringLiteral("T"), byPrevious(kI2))};
    const std::vector<CaptionSegment> second = {
        src(kB, 1, QStringLiteral("B"), CaptionStatus::partial, withItem(kI2)),
        src(kA, 2, QStringLiteral("A2"), CaptionStatus::completed, withItem(kI1))};

    // Rows read before and between the calls must not be kept past the load.
    for (bool readRowsFirst : {false, true}) {
        CaptionReducer loaded;
        CaptionReducer applied;
        if (readRowsFirst) {
            // The result is dropped: the call is there so that the load meets a reducer whose rows
            // were already asked for while it was empty.
            loaded.rows();
        }
        loadAll(loaded, first);
        for (const auto& s : first) {
            applied.apply(s);
        }
        expectSameState(loaded, applied, readRowsFirst ? "rows read first" : "first");
        // expectSameState has just read the rows of both reducers, so this load meets built rows
        // in either pass.
        loadAll(loaded, second);
        for (const auto& s : second) {
            applied.apply(s);
        }
        expectSameState(loaded, applied, readRowsFirst ? "rows read first, held" : "held");
    }

    // A load onto a frozen reducer must add nothing, just as apply refuses a message after a
    // freeze.
    CaptionReducer frozen;
    frozen.freeze();
    loadAll(frozen, first);
    EXPECT_EQ(frozen.segmentCount(), 0u);
}

} // namespace
