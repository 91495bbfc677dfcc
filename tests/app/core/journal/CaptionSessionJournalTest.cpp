/*
 * Drives a caption journal against a store and checks what reaches the tables when writes succeed,
 * fail, wait or are overtaken. Captions are applied in memory first and written behind the caller,
 * so the tests wait on pending() before they look at rows or at writeError(). Finishing freezes
 * the journal, writes what the store still lacks and yields the history entry. Failures are made
 * by refusing rows that match an SQL condition, which also shows whether a row was written that
 * should not have been.
 */
#include "app/core/CaptionSessionJournal.h"
#include "tests/app/core/journal/JournalStore.h"

using namespace journaltest;
using testsupport::runCoro;
using testsupport::runFuture;

namespace {

class CaptionSessionJournalTest : public ::testing::Test {
protected:
    // Returns while the session row may still be being written. A test waits on pending() first
    // when it needs the opening settled, or applies captions straight away to see how they meet an
    // opening that fails.
    std::shared_ptr<CaptionSessionJournal> open(const QString& user = kUser) {
        return CaptionSessionJournal::create({store.repository, kSessionKey, QStringLiteral("en"),
                                              1'700'000'000'000, QStringLiteral("zh"), user});
    }
    JournalStore store;
};

} // namespace

TEST_F(CaptionSessionJournalTest, KeysAreNumberedInTheOrderTheyAreFirstAcceptedAndWrittenInOrder) {
    auto journal = open();
    runFuture(journal->pending());
    EXPECT_TRUE(journal->apply(captionSegment(QStringLiteral("A"), QStringLiteral("a1"))));
    EXPECT_TRUE(journal->apply(captionSegment(QStringLiteral("B"), QStringLiteral("b1"))));
    // A's newer revision replaces its text but keeps ordinal 0, the place A took when it was first
    // accepted.
    EXPECT_TRUE(journal->apply(captionSegment(QStringLiteral("A"), QStringLiteral("a2"), 2)));
    // Refused by the reducer (an older revision): no write, no ordinal.
    EXPECT_FALSE(journal->apply(captionSegment(QStringLiteral("A"), QStringLiteral("old"), 1)));
    // C gets ordinal 2: neither A's second revision nor the refused one used up a number.
    EXPECT_TRUE(journal->apply(captionSegment(QStringLiteral("C"), QStringLiteral("c1"))));
    runFuture(journal->pending());

    using Row = std::pair<qint64, QString>;
    const std::map<QString, Row> expected{{QStringLiteral("A"), Row{0, QStringLiteral("a2")}},
                                          {QStringLiteral("B"), Row{1, QStringLiteral("b1")}},
                                          {QStringLiteral("C"), Row{2, QStringLiteral("c1")}}};
    EXPECT_EQ(store.segments(), expected);
    EXPECT_EQ(journal->writeError(), nullptr);

    // The frozen journal refuses everything.
    auto entry = runCoro(journal->finish(1'700'000'060'000, QStringLiteral("acknowledged")));
    ASSERT_TRUE(entry.has_value());
    EXPECT_FALSE(journal->apply(captionSegment(QStringLiteral("D"), QStringLiteral("d1"))));
    EXPECT_EQ(store.segments().count(QStringLiteral("D")), 0u);
}

TEST_F(CaptionSessionJournalTest, AFailedWriteKeepsTheCaptionsAndFinishWritesThemAll) {
    auto journal = open();
    runFuture(journal->pending());
    store.refuse("refuse_b", "caption_segments", "json_extract(NEW.payload, '$.id') = 'B'");

    journal->apply(captionSegment(QStringLiteral("A"), QStringLiteral("a1")));
    journal->apply(captionSegment(QStringLiteral("B"), QStringLiteral("b1")));
    // Waiting here gives C a write of its own. Applied sooner, it could join B's waiting write and
    // be refused along with it.
    runFuture(journal->pending());
    journal->apply(captionSegment(QStringLiteral("C"), QStringLiteral("c1")));
    runFuture(journal->pending());

    // The third write ran after the failed second one; the error is the second's.
    auto stored = store.segments();
    EXPECT_EQ(stored.count(QStringLiteral("A")), 1u);
    EXPECT_EQ(stored.count(QStringLiteral("B")), 0u);
    EXPECT_EQ(stored.count(QStringLiteral("C")), 1u);
    ASSERT_NE(journal->writeError(), nullptr);
    EXPECT_TRUE(journal->writeErrorText().contains(QStringLiteral("disk refused refuse_b")))
        << journal->writeErrorText().toStdString();
    EXPECT_EQ(journal->reducer().segmentCount(), 3u) << "captions stay in memory";

    store.allow("refuse_b");
    auto entry = runCoro(journal->finish(1'700'000'060'000, QStringLiteral("acknowledged")));
    ASSERT_TRUE(entry.has_value());
    // B's failed write did not cost it its place: ordinal 1 was given when B was accepted, before
    // C.
    EXPECT_EQ(store.segments().at(QStringLiteral("B")),
              std::make_pair(qint64(1), QStringLiteral("b1")));
    EXPECT_EQ(journal->writeError(), nullptr);
}

TEST_F(CaptionSessionJournalTest, ChangesMadeWhileAWriteIsInFlightJoinOneWriteOfTheNewest) {
    auto journal = open();
    // The opening must be done first, so that A's write starts at once and the three changes after
    // it find a write in flight.
    runFuture(journal->pending());
    // Any write of B's first revision fails: only a write per change would make one.
    store.refuse("refuse_b1", "caption_segments", "json_extract(NEW.payload, '$.text') = 'b1'");

    journal->apply(captionSegment(QStringLiteral("A"), QStringLiteral("a1"))); // in flight
    journal->apply(captionSegment(QStringLiteral("B"), QStringLiteral("b1")));
    journal->apply(captionSegment(QStringLiteral("C"), QStringLiteral("c1")));
    journal->apply(captionSegment(QStringLiteral("B"), QStringLiteral("b2"), 2));
    runFuture(journal->pending());

    EXPECT_EQ(journal->writeError(), nullptr) << journal->writeErrorText().toStdString();
    using Row = std::pair<qint64, QString>;
    const std::map<QString, Row> expected{{QStringLiteral("A"), Row{0, QStringLiteral("a1")}},
                                          {QStringLiteral("B"), Row{1, QStringLiteral("b2")}},
                                          {QStringLiteral("C"), Row{2, QStringLiteral("c1")}}};
    EXPECT_EQ(store.segments(), expected);
}

TEST_F(CaptionSessionJournalTest, TheFirstFinishFixesEndTimeOutcomeAndTail) {
    auto journal = open();
    runFuture(journal->pending());
    journal->apply(
        captionSegment(QStringLiteral("A"), QStringLiteral("hello"), 1, CaptionStatus::completed));
    runCoro(journal->finish(1'700'000'010'000, QStringLiteral("acknowledged"), true));
    // A later finish is accepted but changes nothing: the row keeps the first call's outcome, its
    // end time of 10'000 after the start and its flag, not the 20'000 and "interrupted" of the
    // second.
    runCoro(journal->finish(1'700'000'020'000, QStringLiteral("interrupted")));
    EXPECT_EQ(store.session(),
              std::make_tuple(QStringLiteral("acknowledged"), qint64(1'700'000'010'000), true));
}

TEST_F(CaptionSessionJournalTest, AnUnopenedSessionWithoutCaptionsIsOpenedAgainAtFinish) {
    store.refuse("refuse_open", "caption_sessions", "1");
    auto journal = open();
    // No caption write has followed to take over the error, so pending() itself throws it.
    EXPECT_THROW(runFuture(journal->pending()), std::exception);

    store.allow("refuse_open");
    const auto entry = runCoro(journal->finish(1'700'000'010'000, QStringLiteral("acknowledged")));
    EXPECT_EQ(entry, std::nullopt) << "no caption, no history entry";
    EXPECT_EQ(std::get<0>(store.session()), QStringLiteral("acknowledged"));
}

TEST_F(CaptionSessionJournalTest,
       AFailedOpeningIsRecordedByTheFirstWriteAndFailsAFinishWithCaptions) {
    store.refuse("refuse_open", "caption_sessions", "1");
    auto journal = open();
    // Applied without waiting for the opening, so that this write is the one that meets its
    // failure; pending() then completes normally and the error is found in writeError().
    journal->apply(captionSegment(QStringLiteral("A"), QStringLiteral("a1")));
    runFuture(journal->pending());
    ASSERT_NE(journal->writeError(), nullptr);
    EXPECT_TRUE(journal->writeErrorText().contains(QStringLiteral("refuse_open")));
    // refuse_open is still in force here, so finish throws instead of returning as if the caption
    // had been stored.
    EXPECT_THROW(runCoro(journal->finish(1'700'000'010'000, QStringLiteral("acknowledged"))),
                 std::exception)
        << "the captions have no session row to go to";
    EXPECT_EQ(journal->reducer().segmentCount(), 1u);
}

TEST_F(CaptionSessionJournalTest, AnOpeningForAnotherOwnerReachesTheCaller) {
    // The session key is already taken by user-2 when the journal opens it for its own user. The
    // error has to come out of pending(), since no caption is applied that could record it.
    runCoro(store.repository->begin(kSessionKey, QStringLiteral("user-2"), 1'700'000'000'000,
                                    QStringLiteral("en"), QStringLiteral("zh")));
    auto journal = open();
    EXPECT_THROW(runFuture(journal->pending()), std::exception);
}

TEST_F(CaptionSessionJournalTest, AnInterruptedEpochIsWrittenWithItsSegmentsOnly) {
    auto journal = open();
    runFuture(journal->pending());
    // The last argument is the epoch: A belongs to 2 and B to 3, and both are stored before the
    // interruption.
    journal->apply(
        captionSegment(QStringLiteral("A"), QStringLiteral("a1"), 1, CaptionStatus::partial, 2));
    journal->apply(
        captionSegment(QStringLiteral("B"), QStringLiteral("b1"), 1, CaptionStatus::partial, 3));
    runFuture(journal->pending());
    // Make every write of an epoch-3 segment fail: only the epoch-2 checkpoint may write.
    store.refuse("refuse_epoch3", "caption_segments", "json_extract(NEW.payload, '$.epoch') = 3");
    journal->interruptEpoch(2);
    runFuture(journal->pending());
    EXPECT_EQ(journal->writeError(), nullptr) << "no segment of epoch 3 was written";
    // B's row is still there from the earlier write; the interruption neither rewrote nor removed
    // it.
    EXPECT_EQ(store.segments().size(), 2u);
}

TEST_F(CaptionSessionJournalTest, AnEpochChangeJoiningAWaitingWriteLeavesOneRowOfTheNewestPerKey) {
    auto journal = open();
    runFuture(journal->pending());
    // Only a second, older row of A in the waiting write would write A as partial.
    store.refuse("refuse_partial_a", "caption_segments",
                 "json_extract(NEW.payload, '$.id') = 'A' AND "
                 "json_extract(NEW.payload, '$.status') = 'partial'");
    journal->apply(captionSegment(QStringLiteral("X"), QStringLiteral("x1"), 1,
                                  CaptionStatus::completed, 1)); // in flight
    journal->apply(
        captionSegment(QStringLiteral("A"), QStringLiteral("a1"), 1, CaptionStatus::partial, 2));
    journal->apply(
        captionSegment(QStringLiteral("B"), QStringLiteral("b1"), 1, CaptionStatus::partial, 3));
    // A is still in the waiting write as partial at this point. The interruption makes it
    // incomplete, and that form has to take the place of the waiting one instead of being added
    // beside it.
    journal->interruptEpoch(2);
    runFuture(journal->pending());

    EXPECT_EQ(journal->writeError(), nullptr) << journal->writeErrorText().toStdString();
    using Row = std::pair<qint64, QString>;
    const std::map<QString, Row> expected{{QStringLiteral("X"), Row{0, QStringLiteral("x1")}},
                                          {QStringLiteral("A"), Row{1, QStringLiteral("a1")}},
                                          {QStringLiteral("B"), Row{2, QStringLiteral("b1")}}};
    EXPECT_EQ(store.segments(), expected);
    // Only A changes status, as X and B belong to other epochs than the interrupted one.
    const std::map<QString, QString> statuses{{QStringLiteral("X"), QStringLiteral("completed")},
                                              {QStringLiteral("A"), QStringLiteral("incomplete")},
                                              {QStringLiteral("B"), QStringLiteral("partial")}};
    EXPECT_EQ(store.statuses(), statuses);
}

// Finish writes what the chain did not store: a change whose write failed and what freezing
// changes, and every row when stored rows went missing.
TEST_F(CaptionSessionJournalTest, FinishStoresEveryHeldSegmentInItsLastForm) {
    struct Case {
        const char* name;
        bool failNewerA; // the write of A's newer revision is refused
        bool deleteB;    // B's row disappears from the store
    };
    // A failed change leaves the number of rows right but A's text old; a lost row leaves the
    // remaining rows right but one short. The two show in different ways, and the third case
    // checks that finish copes with them together.
    for (const Case& c : {Case{"a failed change", true, false}, Case{"a lost row", false, true},
                          Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        // Each case uses the same session key, so it needs a store of its own instead of the
        // fixture's.
        JournalStore fresh;
        auto journal =
            CaptionSessionJournal::create({fresh.repository, kSessionKey, QStringLiteral("en"),
                                           1'700'000'000'000, QStringLiteral("zh"), kUser});
        runFuture(journal->pending());
        journal->apply(captionSegment(QStringLiteral("A"), QStringLiteral("a1")));
        journal->apply(
            captionSegment(QStringLiteral("B"), QStringLiteral("b1"), 1, CaptionStatus::completed));
        // C is never completed, so freezing turns it into incomplete, which makes it a row finish
        // has to write in each case.
        journal->apply(captionSegment(QStringLiteral("C"), QStringLiteral("c1")));
        runFuture(journal->pending());
        if (c.failNewerA) {
            fresh.refuse("refuse_a2", "caption_segments",
                         "json_extract(NEW.payload, '$.text') = 'a2'");
        }
        // Settled now: freezing does not change it, so only its failed write says it is owed.
        journal->apply(
            captionSegment(QStringLiteral("A"), QStringLiteral("a2"), 2, CaptionStatus::completed));
        runFuture(journal->pending());
        EXPECT_EQ(journal->writeError() != nullptr, c.failNewerA);
        if (c.failNewerA) {
            fresh.allow("refuse_a2");
        }
        if (c.deleteB) {
            // Removed behind the journal's back: B's write succeeded and freezing does not change
            // a completed caption, so only the store itself can tell that the row is missing.
            fresh.exec("DELETE FROM caption_segments WHERE json_extract(payload, '$.id') = 'B'");
        }

        auto entry = runCoro(journal->finish(1'700'000'060'000, QStringLiteral("acknowledged")));
        ASSERT_TRUE(entry.has_value());
        // The entry joins the newest texts by ordinal, with a newline between them: A at 0, B at
        // 1, C at 2.
        EXPECT_EQ(entry->originalText, QStringLiteral("a2\nb1\nc1"));
        using Row = std::pair<qint64, QString>;
        const std::map<QString, Row> expected{{QStringLiteral("A"), Row{0, QStringLiteral("a2")}},
                                              {QStringLiteral("B"), Row{1, QStringLiteral("b1")}},
                                              {QStringLiteral("C"), Row{2, QStringLiteral("c1")}}};
        EXPECT_EQ(fresh.segments(), expected);
        const std::map<QString, QString> statuses{
            {QStringLiteral("A"), QStringLiteral("completed")},
            {QStringLiteral("B"), QStringLiteral("completed")},
            {QStringLiteral("C"), QStringLiteral("incomplete")}};
        EXPECT_EQ(fresh.statuses(), statuses);
        EXPECT_EQ(journal->writeError(), nullptr);
    }
}
