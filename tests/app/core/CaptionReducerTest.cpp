/*
 * Checks the reducer against fixed expectations and against a slow reference. referenceRows
 * rebuilds the rows from the reducer's own segment list, referenceTexts joins the texts of those
 * rows, and expectMatchesReference compares both with what the reducer gives. The handwritten
 * tests pin down which messages are accepted and where a translation lands, and the session tests
 * repeat the comparison over long synthetic input. As the reference starts from segments(), it
 * vouches for rows, texts and partial positions, while acceptance and merging rest on the
 * handwritten tests.
 */
#include "app/core/CaptionReducer.h"

#include "tests/app/core/CaptionReducerFixtures.h"
#include "tests/app/core/SyntheticCaptionSession.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace testsupport::reducer;

// The row algorithm written out plainly, over the reducer's segments.
std::vector<CaptionRow> referenceRows(const std::vector<CaptionSegment>& segments) {
    std::vector<CaptionSegment> sources, translations;
    // Both maps are keyed by epoch, audio source and an id, so equal ids in different epochs stay
    // apart. Two maps are needed because a segment id and an item id with the same text would
    // otherwise meet under one key.
    std::map<QString, std::vector<CaptionSegment>> bySource, byPrevious;
    for (const auto& s : segments) {
        if (s.kind() == CaptionKind::source) {
            sources.push_back(s);
            continue;
        }
        translations.push_back(s);
        // A named source wins over a previous item even when that source is not held: the
        // translation does not fall back to the item and ends in a row of its own.
        if (s.sourceSegmentId()) {
            bySource[CaptionSegment::makeKey(s.epoch(), s.audioSource(), *s.sourceSegmentId())]
                .push_back(s);
        } else if (s.previousItemId()) {
            byPrevious[CaptionSegment::makeKey(s.epoch(), s.audioSource(), *s.previousItemId())]
                .push_back(s);
        }
    }
    std::vector<CaptionRow> rows;
    std::set<QString> used;
    for (const auto& s : sources) {
        // Copied, since the item's translations are added below and the map should stay as
        // collected. Translations that name the source come first, whatever the order of arrival.
        std::vector<CaptionSegment> attached = bySource[s.key()];
        if (s.itemId()) {
            // The list is not emptied after use: each source with this item gets these
            // translations, so one translation can stand in several rows.
            auto& more =
                byPrevious[CaptionSegment::makeKey(s.epoch(), s.audioSource(), *s.itemId())];
            attached.insert(attached.end(), more.begin(), more.end());
        }
        for (const auto& t : attached) {
            used.insert(t.key());
        }
        rows.emplace_back(s, attached);
    }
    // Lone translations wait for a second pass, so they follow all source rows in acceptance
    // order, even one that was accepted before any source.
    for (const auto& t : translations) {
        if (!used.count(t.key())) {
            rows.emplace_back(std::nullopt, std::vector<CaptionSegment>{t});
        }
    }
    return rows;
}

// The history texts as the rows give them: source texts, and each row's translations
// joined, empty results left out.
std::pair<QString, QString> referenceTexts(const std::vector<CaptionRow>& rows) {
    QStringList original, translated;
    for (const auto& row : rows) {
        if (row.source() && !row.source()->text().isEmpty()) {
            original << row.source()->text();
        }
        if (!row.translated().isEmpty()) {
            translated << row.translated();
        }
    }
    return {original.join(QLatin1Char('\n')), translated.join(QLatin1Char('\n'))};
}

void expectMatchesReference(CaptionReducer& reducer, const char* where) {
    const auto segments = reducer.segments();
    // The expected positions are indexes into segments(), in ascending order.
    std::vector<std::size_t> partial;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].status() == CaptionStatus::partial) {
            partial.push_back(i);
        }
    }
    ASSERT_EQ(reducer.partialPositions(), partial) << where;
    const auto reference = referenceRows(segments);
    const auto [original, translated] = referenceTexts(reference);
    ASSERT_EQ(reducer.originalText(), original) << where;
    ASSERT_EQ(reducer.translatedText(), translated) << where;
    auto expected = describeAll(reference);
    auto rows = reducer.rows();
    ASSERT_EQ(describeAll(rows), expected) << where;
    auto visible = reducer.visibleRows();
    // The sizes are unsigned, so the subtraction runs only when it cannot wrap: 151 rows give 1,
    // which drops the oldest row, and 120 rows give 0.
    std::size_t from = expected.size() > 150 ? expected.size() - 150 : 0;
    ASSERT_EQ(describeAll(visible),
              std::vector<std::string>(expected.begin() + long(from), expected.end()))
        << where;
}

// Revisions must rise under one key. The key leaves out the kind, so a translation with the id of
// a held source is refused even at revision 9.
TEST(CaptionReducer, RevisionsKindsAndSettledText) {
    CaptionReducer reducer;
    EXPECT_TRUE(reducer.apply(src(QStringLiteral("a"), 3, QStringLiteral("x"))));
    EXPECT_FALSE(reducer.apply(src(QStringLiteral("a"), 3, QStringLiteral("y"))));
    EXPECT_FALSE(reducer.apply(src(QStringLiteral("a"), 2, QStringLiteral("y"))));
    EXPECT_FALSE(reducer.apply(tr(QStringLiteral("a"), 9, QStringLiteral("t"), {})));
    EXPECT_TRUE(reducer.apply(src(QStringLiteral("a"), 4, QStringLiteral("A"),
                                  CaptionStatus::completed, withItem(QStringLiteral("i1")))));
    // Accepted although its text B is dropped: a settled segment keeps its text and status, while
    // revision and item follow the newer message.
    EXPECT_TRUE(reducer.apply(src(QStringLiteral("a"), 5, QStringLiteral("B"),
                                  CaptionStatus::partial, withItem(QStringLiteral("i2")))));
    auto stored = reducer.segments().at(0);
    EXPECT_EQ(stored.text(), QStringLiteral("A"));
    EXPECT_EQ(stored.status(), CaptionStatus::completed);
    EXPECT_EQ(stored.revision(), 5);
    EXPECT_EQ(stored.itemId(), QStringLiteral("i2"));

    // A partial segment is replaced whole, status included.
    EXPECT_TRUE(reducer.apply(src(QStringLiteral("b"), 1, QStringLiteral("p"))));
    EXPECT_TRUE(
        reducer.apply(src(QStringLiteral("b"), 2, QStringLiteral("q"), CaptionStatus::failed)));
    EXPECT_EQ(reducer.segments().at(1).status(), CaptionStatus::failed);
    EXPECT_EQ(reducer.segments().at(1).text(), QStringLiteral("q"));
}

// Two sources share item1, and three of the five translations find no source, which makes 2 + 3 =
// 5 rows.
TEST(CaptionReducer, RowsAttachTranslationsAsSpecified) {
    CaptionReducer reducer;
    // A lone translation that arrives first still comes after every source row.
    reducer.apply(tr(QStringLiteral("lone"), 1, QStringLiteral("L"), {}));
    reducer.apply(src(QStringLiteral("s1"), 1, QStringLiteral("one"), CaptionStatus::partial,
                      withItem(QStringLiteral("item1"))));
    reducer.apply(src(QStringLiteral("s2"), 1, QStringLiteral("two"), CaptionStatus::partial,
                      withItem(QStringLiteral("item1"))));
    reducer.apply(
        tr(QStringLiteral("byPrev"), 1, QStringLiteral("P"), byPrevious(QStringLiteral("item1"))));
    // Names both s1 and item1. The source id decides, so this one goes to s1 alone and not to s2,
    // which has item1 as well.
    reducer.apply(tr(QStringLiteral("bySrc"), 1, QStringLiteral("S"),
                     Meta{QStringLiteral("s1"), std::nullopt, QStringLiteral("item1")}));
    // Source s1 is held in epoch 1, so the same id in epoch 2 gives a key under which there is no
    // source.
    reducer.apply(tr(QStringLiteral("otherEpoch"), 1, QStringLiteral("E"),
                     bySource(QStringLiteral("s1")), CaptionStatus::partial, 2));
    reducer.apply(
        tr(QStringLiteral("nobody"), 1, QStringLiteral("N"), bySource(QStringLiteral("missing"))));
    auto rows = reducer.rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].source()->id(), QStringLiteral("s1"));
    ASSERT_EQ(rows[0].translations().size(), 2u);
    EXPECT_EQ(rows[0].translations()[0].id(), QStringLiteral("bySrc"));
    EXPECT_EQ(rows[0].translations()[1].id(), QStringLiteral("byPrev"));
    ASSERT_EQ(rows[1].translations().size(), 1u); // the previous-item translation fans out
    EXPECT_EQ(rows[1].translations()[0].id(), QStringLiteral("byPrev"));
    EXPECT_FALSE(rows[2].source().has_value());
    EXPECT_EQ(rows[2].identity().id(), QStringLiteral("lone"));
    EXPECT_EQ(rows[3].identity().id(), QStringLiteral("otherEpoch"));
    EXPECT_EQ(rows[4].identity().id(), QStringLiteral("nobody"));
    EXPECT_EQ(reducer.originalText(), QStringLiteral("one\ntwo"));
    // P stands twice because byPrev is in the rows of both s1 and s2; the three lone translations
    // follow in the order they were accepted.
    EXPECT_EQ(reducer.translatedText(), QStringLiteral("S\nP\nP\nL\nE\nN"));

    // A source changing revision keeps its row; the cached list is a snapshot.
    reducer.apply(src(QStringLiteral("s1"), 2, QStringLiteral("ONE"), CaptionStatus::partial,
                      withItem(QStringLiteral("item1"))));
    EXPECT_EQ(rows[0].source()->text(), QStringLiteral("one"));
    EXPECT_EQ(reducer.rows()[0].source()->text(), QStringLiteral("ONE"));
    expectMatchesReference(reducer, "after revision");
}

TEST(CaptionReducer, OnlyTranslationRowsGiveNoOriginalText) {
    CaptionReducer reducer;
    reducer.apply(tr(QStringLiteral("t"), 1, QStringLiteral("only"), {}));
    EXPECT_EQ(reducer.originalText(), QString());
    EXPECT_EQ(reducer.translatedText(), QStringLiteral("only"));
}

TEST(CaptionReducer, FreezeAndInterruptEpoch) {
    CaptionReducer reducer;
    // p1, p2 and p3 take positions 0 to 2. The segment done then takes position 3 in epoch 2,
    // beside p2, so the interruption below meets one partial and one settled segment in the same
    // epoch.
    for (qint64 epoch = 1; epoch <= 3; ++epoch) {
        reducer.apply(src(QStringLiteral("p%1").arg(epoch), 1, QStringLiteral("x"),
                          CaptionStatus::partial, {}, epoch));
    }
    reducer.apply(
        src(QStringLiteral("done"), 1, QStringLiteral("y"), CaptionStatus::completed, {}, 2));
    auto before = reducer.rows();
    EXPECT_EQ(reducer.partialPositions(), (std::vector<std::size_t>{0, 1, 2}));
    // Changes p2 alone, to incomplete: done stays completed, and epochs 1 and 3 keep their partial
    // segments.
    reducer.interruptEpoch(2);
    EXPECT_EQ(reducer.partialPositions(), (std::vector<std::size_t>{0, 2}))
        << "what a freeze would change now";
    auto segments = reducer.segments();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(reducer.positionOf(segments[i].key()), i);
    }
    EXPECT_EQ(reducer.positionOf(src(QStringLiteral("absent"), 1, QString()).key()), std::nullopt);
    EXPECT_EQ(segments[0].status(), CaptionStatus::partial);
    EXPECT_EQ(segments[1].status(), CaptionStatus::incomplete);
    EXPECT_EQ(segments[2].status(), CaptionStatus::partial);
    EXPECT_EQ(segments[3].status(), CaptionStatus::completed);
    EXPECT_TRUE(reducer.rows()[1].isIncomplete());
    // The list taken before the interruption still shows the old status, so rows already handed
    // out do not change under their reader.
    EXPECT_FALSE(before[1].isIncomplete());

    reducer.freeze();
    for (const auto& s : reducer.segments()) {
        EXPECT_NE(s.status(), CaptionStatus::partial);
    }
    EXPECT_TRUE(reducer.partialPositions().empty());
    EXPECT_FALSE(reducer.apply(src(QStringLiteral("new"), 1, QStringLiteral("z"))));
    auto frozenRows = reducer.rows();
    // Once frozen, a second freeze and an interruption must both leave the rows as they are.
    reducer.freeze();
    reducer.interruptEpoch(1);
    EXPECT_EQ(describeAll(reducer.rows()), describeAll(frozenRows));
    expectMatchesReference(reducer, "frozen");
}

TEST(CaptionReducer, VisibleRowsAreTheLast150) {
    CaptionReducer reducer;
    // The ids run from s0 to s150, one more than the window holds, so only s0 drops out.
    for (int i = 0; i < 151; ++i) {
        reducer.apply(src(QStringLiteral("s%1").arg(i), 1, QStringLiteral("x")));
    }
    auto visible = reducer.visibleRows();
    ASSERT_EQ(visible.size(), 150u);
    EXPECT_EQ(visible.front().source()->id(), QStringLiteral("s1"));
    EXPECT_EQ(visible.back().source()->id(), QStringLiteral("s150"));
}

// A long session holds each segment once: its rows and its segment lists are views of the
// segments the reducer keeps, not copies of them.
TEST(CaptionReducer, RowsAndSegmentListsShareTheHeldSegments) {
    // constData gives the address of the characters. Copies of a QString share their buffer until
    // one is changed, so equal addresses show that no text was duplicated, which comparing the
    // texts could not show.
    CaptionReducer reducer;
    const CaptionSegment source = src(QStringLiteral("s1"), 1, QStringLiteral("hello"));
    const CaptionSegment translation =
        tr(QStringLiteral("t1"), 1, QStringLiteral("你好"), bySource(QStringLiteral("s1")));
    const CaptionSegment lone =
        tr(QStringLiteral("t2"), 1, QStringLiteral("孤"), bySource(QStringLiteral("none")));
    for (const auto& segment : {source, translation, lone}) {
        ASSERT_TRUE(reducer.apply(segment));
    }
    const CaptionSegment* heldSource = reducer.segmentFor(source.key());
    const CaptionSegment* heldTranslation = reducer.segmentFor(translation.key());
    const CaptionSegment* heldLone = reducer.segmentFor(lone.key());
    ASSERT_TRUE(heldSource && heldTranslation && heldLone);

    const CaptionRowList rows = reducer.rows();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(rows[0].source());
    ASSERT_EQ(rows[0].translations().size(), 1u);
    EXPECT_EQ(rows[0].source()->text().constData(), heldSource->text().constData());
    EXPECT_EQ(rows[0].translations()[0].text().constData(), heldTranslation->text().constData());
    EXPECT_EQ(rows[1].translations()[0].text().constData(), heldLone->text().constData());

    const auto segments = reducer.segments();
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].text().constData(), heldSource->text().constData());
    const auto epoch = reducer.segmentsOfEpoch(1);
    ASSERT_EQ(epoch.size(), 3u);
    EXPECT_EQ(epoch[1].text().constData(), heldTranslation->text().constData());
}

// Every message of a churning session: the incremental rows equal a plain rebuild.
TEST(CaptionReducer, IncrementalRowsMatchPlainRebuildAfterEveryMessage) {
    testsupport::SyntheticSessionOptions options;
    options.sources = 100;
    options.revisionsPerSource = 3;
    options.seed = 11;
    auto messages = testsupport::syntheticSession(options);
    CaptionReducer reducer;
    int step = 0;
    for (const auto& message : messages) {
        reducer.apply(message);
        // On every fifth message the epoch before the message's own is interrupted, so a message
        // of epoch 3 ends epoch 2. This mixes interruptions with revisions, and the same epoch may
        // be named more than once.
        if (step % 5 == 0) {
            reducer.interruptEpoch(message.epoch() - 1);
        }
        expectMatchesReference(reducer, "step");
        if (HasFatalFailure()) {
            ADD_FAILURE() << "at message " << step;
            return;
        }
        ++step;
    }
    reducer.freeze();
    expectMatchesReference(reducer, "freeze");
}

// The three-hour session of the benchmark, compared at regular points and at the end.
TEST(CaptionReducer, ThreeHourSessionMatchesPlainRebuild) {
    auto messages = testsupport::syntheticSession(testsupport::SyntheticSessionOptions());
    CaptionReducer reducer;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        reducer.apply(messages[i]);
        // Reads the visible window alone between the full comparisons, so the window is also asked
        // for without rows() just before it. At i = 4999 this is the only read.
        if (i % 4999 == 0) {
            reducer.visibleRows();
        }
        // The rebuild goes over the whole session so far, so it runs at 0, 20011, 40022 and so on
        // instead of after each message.
        if (i % 20011 == 0) {
            expectMatchesReference(reducer, "checkpoint");
            ASSERT_FALSE(HasFatalFailure()) << "at message " << i;
        }
    }
    expectMatchesReference(reducer, "end");
    // Guards the input: a much shorter session could pass the comparisons without being a test of
    // length.
    EXPECT_GE(reducer.rows().size(), 12000u);
}

} // namespace

// An epoch's segments, as its end reads and downgrades them, are those of that epoch alone,
// in first-acceptance order, whether the session was applied message by message or loaded.
TEST(CaptionReducer, AnEpochsSegmentsAreItsOwnOnBothPaths) {
    // Four epochs of ten sources with their translations, every third one settled, keys
    // first accepted across epochs in turn.
    std::vector<CaptionSegment> messages;
    for (int i = 0; i < 40; ++i) {
        // i = 5 gives epoch 1 and partial, i = 9 gives epoch 1 and completed. Neighbouring sources
        // are in different epochs, so the segments of one epoch are scattered over the whole list.
        const qint64 epoch = i % 4;
        const auto status = i % 3 == 0 ? CaptionStatus::completed : CaptionStatus::partial;
        const QString id = QStringLiteral("s%1").arg(i);
        messages.push_back(src(id, 1, QStringLiteral("x"), status, Meta(), epoch));
        messages.push_back(
            tr(QStringLiteral("t%1").arg(i), 1, QStringLiteral("y"), bySource(id), status, epoch));
    }
    CaptionReducer applied;
    for (const auto& message : messages) {
        applied.apply(message);
    }
    CaptionReducer loaded;
    // The callback returns a copy, which leaves messages whole for the loop that collects the
    // epochs below.
    loaded.load(messages.size(), [&](std::size_t i) { return messages[i]; });
    // Two empty lists would also be equal, so there must be partial segments to compare: 26 of the
    // 40 sources and their translations, 52 in all.
    EXPECT_FALSE(applied.partialPositions().empty());
    EXPECT_EQ(loaded.partialPositions(), applied.partialPositions());
    std::set<qint64> epochs;
    for (const auto& message : messages) {
        epochs.insert(message.epoch());
    }
    ASSERT_GT(epochs.size(), 2u) << "the fixture spans several epochs";
    // The highest epoch is 3, so 4 is added; nothing is expected there, and segmentsOfEpoch must
    // give an empty list.
    epochs.insert(*epochs.rbegin() + 1); // one that holds nothing
    for (CaptionReducer* reducer : {&applied, &loaded}) {
        for (const qint64 epoch : epochs) {
            // The full list filtered by epoch is the expectation, and comparing the keys in
            // sequence checks their order as well as which segments belong.
            std::vector<QString> expected;
            for (const auto& segment : reducer->segments()) {
                if (segment.epoch() == epoch) {
                    expected.push_back(segment.key());
                }
            }
            std::vector<QString> got;
            for (const auto& segment : reducer->segmentsOfEpoch(epoch)) {
                EXPECT_EQ(segment.epoch(), epoch);
                got.push_back(segment.key());
            }
            EXPECT_EQ(got, expected) << "epoch " << epoch;
        }
        // The set is sorted, so this is the second lowest epoch, 1, with epoch 0 before it and 2
        // and 3 after it as neighbours that the interruption must leave alone.
        const qint64 ended = *std::next(epochs.begin());
        reducer->interruptEpoch(ended);
        for (const auto& segment : reducer->segments()) {
            if (segment.epoch() == ended) {
                EXPECT_NE(segment.status(), CaptionStatus::partial);
            }
        }
        expectMatchesReference(*reducer, "after an epoch's end");
    }
    std::vector<CaptionStatus> appliedStatuses;
    std::vector<CaptionStatus> loadedStatuses;
    for (const auto& segment : applied.segments()) {
        appliedStatuses.push_back(segment.status());
    }
    for (const auto& segment : loaded.segments()) {
        loadedStatuses.push_back(segment.status());
    }
    EXPECT_EQ(appliedStatuses, loadedStatuses);
    // Rules out an interruption that ends every epoch, which the loop above would accept. Epoch 1
    // has 7 partial sources with 7 translations, so 52 - 14 = 38 partial segments are left.
    EXPECT_NE(std::count(appliedStatuses.begin(), appliedStatuses.end(), CaptionStatus::partial), 0)
        << "other epochs keep their partial segments";
}
