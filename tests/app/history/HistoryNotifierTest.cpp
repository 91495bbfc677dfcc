/*
 * Checks the notifier behind the history list: filtering by local days, searching, starring,
 * deleting, and what it publishes while loads overlap. Its state carries two lists, allEntries as
 * loaded for the active filter and entries as narrowed by the search query. Calls that reach the
 * database are coroutines; runCoro() runs them to the end, and a test that has to act in between
 * starts them as a future. Searches answer at once from what is loaded. Where the order of loads
 * matters, WorkerHold blocks the store's worker until the test has set up the overlap.
 */
#include "tests/app/history/HistoryFixture.h"

#include <SQLiteCpp/Database.h>

namespace {

using testsupport::runCoro;
using testsupport::waitUntil;

// The error the notifier sets when a custom range is given just one of its two dates.
const QString kCustomRangeText = QStringLiteral("自定义日期范围未正确设置");

class HistoryNotifierTest : public HistoryFixture {};

} // namespace

// Places entries at the edges of the ranges, seen from Wednesday 18 March 2026 at 10:00, so a
// bound that is slightly off moves a title into the wrong list.
TEST_F(HistoryNotifierTest, FiltersListTheirExactLocalBounds) {
    addEntry(local(2026, 3, 18, 0, 0), QStringLiteral("today at midnight"));
    // One millisecond before today begins, so it belongs to yesterday.
    addEntry(local(2026, 3, 17, 23, 59, 59, 999), QStringLiteral("yesterday last moment"));
    addEntry(local(2026, 3, 17, 0, 0), QStringLiteral("yesterday first moment"));
    // The week starts on Monday: 16 March counts towards the week of the 18th, while Sunday 15
    // March at 23:59 does not.
    addEntry(local(2026, 3, 16, 9), QStringLiteral("monday"));
    addEntry(local(2026, 3, 15, 23, 59), QStringLiteral("last sunday"));
    addEntry(local(2026, 3, 1, 0, 0), QStringLiteral("first of march"));
    addEntry(local(2026, 2, 28, 12), QStringLiteral("february"));
    // One second past now. The today, week and month lists end at now and leave it out; the
    // unbounded list puts it first.
    addEntry(local(2026, 3, 18, 10, 0, 1), QStringLiteral("after now"));
    // Falls inside yesterday, the week, the month and the custom range, so a query that ignored
    // the user would list it there.
    addEntry(local(2026, 3, 17, 12), QStringLiteral("other user's"), kOtherHistoryUser);
    HistoryNotifier& list = loadedHistory();

    struct Case {
        HistoryFilterType filter;
        std::vector<QString> expected;
    };
    // Titles are expected newest first whatever the order of insertion: "after now" was added
    // eighth and leads the unbounded list.
    const Case cases[] = {
        {HistoryFilterType::today, {QStringLiteral("today at midnight")}},
        {HistoryFilterType::yesterday,
         {QStringLiteral("yesterday last moment"), QStringLiteral("yesterday first moment")}},
        {HistoryFilterType::week,
         {QStringLiteral("today at midnight"), QStringLiteral("yesterday last moment"),
          QStringLiteral("yesterday first moment"), QStringLiteral("monday")}},
        {HistoryFilterType::month,
         {QStringLiteral("today at midnight"), QStringLiteral("yesterday last moment"),
          QStringLiteral("yesterday first moment"), QStringLiteral("monday"),
          QStringLiteral("last sunday"), QStringLiteral("first of march")}},
        {HistoryFilterType::all,
         {QStringLiteral("after now"), QStringLiteral("today at midnight"),
          QStringLiteral("yesterday last moment"), QStringLiteral("yesterday first moment"),
          QStringLiteral("monday"), QStringLiteral("last sunday"), QStringLiteral("first of march"),
          QStringLiteral("february")}},
    };
    for (const Case& c : cases) {
        // Names the filter in a failure message, which the shared expectations below could not do.
        SCOPED_TRACE(historyFilterTypeText(c.filter).toStdString());
        runCoro(list.setActiveFilter(c.filter));
        EXPECT_EQ(list.state().activeFilter, c.filter);
        EXPECT_FALSE(list.state().isLoading);
        EXPECT_EQ(list.state().error, std::nullopt);
        EXPECT_EQ(originals(list.state().entries), c.expected);
    }

    // The picker gives days at midnight; the last day's later sessions are inside the range.
    runCoro(
        list.setActiveFilter(HistoryFilterType::custom, local(2026, 3, 15), local(2026, 3, 17)));
    // From 15 to 17 March, Sunday 23:59 is in, 17 March 23:59:59.999 is in, and today's midnight
    // entry is out.
    EXPECT_EQ(originals(list.state().entries),
              (std::vector<QString>{QStringLiteral("yesterday last moment"),
                                    QStringLiteral("yesterday first moment"),
                                    QStringLiteral("monday"), QStringLiteral("last sunday")}));
    // The state keeps the day as it was picked, at midnight; the stretch to the end of that day is
    // not written back.
    EXPECT_EQ(list.state().customEndDate, local(2026, 3, 17));

    // A reload naming no dates (Retry, the reload after a saved session) keeps the range.
    runCoro(list.setActiveFilter(HistoryFilterType::custom));
    EXPECT_EQ(list.state().entries.size(), 4u);
    EXPECT_EQ(list.state().error, std::nullopt);
}

TEST_F(HistoryNotifierTest, CustomFilterWithOneDateListsEverythingAndSaysSo) {
    addEntry(local(2026, 3, 1, 8), QStringLiteral("one"));
    addEntry(local(2026, 2, 1, 8), QStringLiteral("two"));
    HistoryNotifier& list = loadedHistory();

    // The February entry lies before the given start, so seeing both entries shows that half a
    // range is not applied at all.
    runCoro(list.setActiveFilter(HistoryFilterType::custom, local(2026, 3, 1)));
    EXPECT_EQ(list.state().entries.size(), 2u);
    EXPECT_EQ(list.state().error, kCustomRangeText);
    // The date that was given stays in the state, next to the error.
    EXPECT_EQ(list.state().customStartDate, local(2026, 3, 1));
    EXPECT_EQ(list.state().customEndDate, std::nullopt);
}

TEST_F(HistoryNotifierTest, SearchCoversPreviewsAndFullTextsAndSurvivesReloads) {
    // The word is in this entry's original text, in the next one's preview alone, and nowhere in
    // the third.
    addEntry(local(2026, 3, 18, 9), QStringLiteral("the quarterly review of sales"));
    addEntry(local(2026, 3, 18, 8), QStringLiteral("standup"), kHistoryUser,
             QStringLiteral("preview mentions a Review"));
    addEntry(local(2026, 3, 18, 7), QStringLiteral("planning"));
    HistoryNotifier& list = loadedHistory();

    // The query is trimmed and lower-cased before it is stored, so the state shows "review".
    list.searchEntries(QStringLiteral("  REVIEW "));
    EXPECT_EQ(list.state().searchQuery, QStringLiteral("review"));
    EXPECT_TRUE(list.state().isSearchMode);
    EXPECT_EQ(originals(list.state().entries),
              (std::vector<QString>{QStringLiteral("the quarterly review of sales"),
                                    QStringLiteral("standup")}));
    // The translated full text is searched too.
    list.searchEntries(QStringLiteral("译文 PLAN"));
    EXPECT_EQ(originals(list.state().entries), std::vector<QString>{QStringLiteral("planning")});

    list.searchEntries(QStringLiteral("review"));
    addEntry(local(2026, 3, 18, 9, 30), QStringLiteral("a second review"));
    // The reload reads the new entry and applies the standing query to it: four entries are loaded
    // and three contain the word.
    runCoro(list.setActiveFilter(HistoryFilterType::today));
    EXPECT_EQ(list.state().allEntries.size(), 4u);
    EXPECT_EQ(originals(list.state().entries),
              (std::vector<QString>{QStringLiteral("a second review"),
                                    QStringLiteral("the quarterly review of sales"),
                                    QStringLiteral("standup")}));

    // Spaces trim to an empty query, which ends search mode and brings the whole list back.
    list.searchEntries(QStringLiteral("   "));
    EXPECT_FALSE(list.state().isSearchMode);
    EXPECT_EQ(list.state().entries.size(), 4u);
    list.searchEntries(QStringLiteral("nothing like it"));
    EXPECT_TRUE(list.state().entries.empty());
    list.clearSearch();
    EXPECT_EQ(list.state().searchQuery, QString());
    // Without a query the two lists must agree entry for entry, not just in size.
    EXPECT_EQ(list.state().entries, list.state().allEntries);
}

TEST_F(HistoryNotifierTest, FavouriteFlipsAtOnceAndAFailedWriteReloadsTheStoredFlag) {
    const HistoryEntry entry = addEntry(local(2026, 3, 18, 9), QStringLiteral("meeting"));
    HistoryNotifier& list = loadedHistory();

    runCoro(list.toggleFavorite(entry.id));
    EXPECT_TRUE(list.state().entries.front().isFavorite);
    // The flag has to change in both lists, or clearing a search would bring the old star back.
    EXPECT_TRUE(list.state().allEntries.front().isFavorite);
    // Loading the favourites reads the store again, so finding the entry there shows that the flag
    // was written.
    runCoro(list.setActiveFilter(HistoryFilterType::favorites));
    ASSERT_EQ(list.state().entries.size(), 1u);

    // Un-starring under the favourites filter keeps the entry listed until the next load.
    runCoro(list.toggleFavorite(entry.id));
    ASSERT_EQ(list.state().entries.size(), 1u);
    EXPECT_FALSE(list.state().entries.front().isFavorite);
    // In the full list the entry stays put with either flag. Under the favourites filter the
    // reload after the failed write would drop it, leaving nothing to check.
    runCoro(list.setActiveFilter(HistoryFilterType::all));

    {
        SQLite::Database writer(path.toStdString(), SQLite::OPEN_READWRITE);
        // The trigger aborts updates of this table while reads go on working, so the toggle fails
        // but the reload after it succeeds.
        writer.exec("CREATE TRIGGER refuse_writes BEFORE UPDATE ON history_entries "
                    "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    std::vector<bool> shownFlags;
    // The flip is soon undone, so the flag is recorded from the states as they are published. An
    // empty list has no first entry to look at and is skipped.
    auto flags = container.listen(historyNotifierProvider, [&](const HistoryState& state) {
        if (!state.entries.empty()) {
            shownFlags.push_back(state.entries.front().isFavorite);
        }
    });
    // The stored flag is off at this point: the flip shows true first, and the reload puts it back
    // to false.
    runCoro(list.toggleFavorite(entry.id));
    ASSERT_FALSE(shownFlags.empty());
    EXPECT_TRUE(shownFlags.front()) << "the flip shows before the write";
    // The reload started before the failure was recorded: the error stays with the stored flag.
    ASSERT_TRUE(waitUntil([&] { return !list.state().entries.front().isFavorite; }));
    EXPECT_FALSE(list.state().isLoading);
    EXPECT_TRUE(list.state().error && list.state().error->contains(u"disk full"));

    // A single entry was stored, so this id matches none.
    runCoro(list.toggleFavorite(entry.id + 100));
    EXPECT_EQ(list.state().error, QStringLiteral("Entry not found to toggle favorite"));
}

TEST_F(HistoryNotifierTest, DeletionTakesTheSessionAndItsSegmentsAlong) {
    CaptionRepository captions(database);
    const HistoryEntry kept = testsupport::storeCaptionSession(
        captions, kHistoryUser, QStringLiteral("session-kept"), now.toMSecsSinceEpoch() - 9000, 3);
    // Starts four seconds after the kept session and so heads the list; once it is deleted, the
    // kept one moves to the front.
    const HistoryEntry gone = testsupport::storeCaptionSession(
        captions, kHistoryUser, QStringLiteral("session-gone"), now.toMSecsSinceEpoch() - 5000, 4);
    HistoryNotifier& list = loadedHistory();
    ASSERT_EQ(list.state().entries.size(), 2u);

    runCoro(list.deleteHistory(gone.id));
    EXPECT_FALSE(list.state().isLoading);
    ASSERT_EQ(list.state().entries.size(), 1u);
    EXPECT_EQ(list.state().entries.front().id, kept.id);
    EXPECT_EQ(list.state().allEntries.size(), 1u);

    // A separate connection shows what is committed in the file, whatever the notifier holds in
    // memory.
    SQLite::Database reader(path.toStdString());
    const auto count = [&](const char* sql) { return reader.execAndGet(sql).getInt(); };
    EXPECT_EQ(count("SELECT COUNT(*) FROM history_entries"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM caption_sessions WHERE session_key = 'session-gone'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM caption_segments WHERE session_key = 'session-gone'"), 0);
    // Three sentences were stored for this session as six segment rows, and deleting the other
    // session must leave them alone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM caption_segments WHERE session_key = 'session-kept'"), 6);

    ASSERT_TRUE(runCoro(notifier->logout()));
    // Signed out, the call must refuse before it touches the store, so the row count stays at 1.
    runCoro(list.deleteHistory(kept.id));
    EXPECT_EQ(list.state().error, QStringLiteral("User not logged in. Cannot delete history."));
    EXPECT_EQ(count("SELECT COUNT(*) FROM history_entries"), 1);
}

TEST_F(HistoryNotifierTest, OnlyTheNewestLoadLands) {
    addEntry(local(2026, 3, 18, 9), QStringLiteral("today"));
    addEntry(local(2026, 3, 1, 9), QStringLiteral("earlier"));
    HistoryNotifier& list = loadedHistory();
    // The states are collected because a wrong list could appear briefly and be gone from the
    // final state.
    std::vector<HistoryState> seen;
    auto states = container.listen(historyNotifierProvider,
                                   [&](const HistoryState& state) { seen.push_back(state); });

    // Blocks the worker first, so both loads are requested before either can be answered.
    WorkerHold hold(*database);
    // This load would list one entry and the next one two, so a state holding just "today" could
    // come from this load alone.
    auto first =
        toolkit::SharedFuture<void>::fromTask(list.setActiveFilter(HistoryFilterType::today));
    auto second =
        toolkit::SharedFuture<void>::fromTask(list.setActiveFilter(HistoryFilterType::all));
    hold.release();
    // The superseded call must finish too, though its result is dropped; otherwise its caller
    // would wait for good.
    ASSERT_TRUE(waitUntil([&] { return first.isFinished() && second.isFinished(); }));

    for (const HistoryState& state : seen) {
        EXPECT_NE(originals(state.entries), std::vector<QString>{QStringLiteral("today")})
            << "the superseded load's result reached the state";
    }
    EXPECT_EQ(list.state().activeFilter, HistoryFilterType::all);
    EXPECT_EQ(list.state().entries.size(), 2u);
    EXPECT_FALSE(list.state().isLoading);
}

TEST_F(HistoryNotifierTest, AnotherUserStartsEmptyWithTheSameFilterAndNeverSeesTheOldLoad) {
    addEntry(local(2026, 3, 18, 9), QStringLiteral("first user's"));
    addEntry(local(2026, 3, 18, 8), QStringLiteral("second user's"), kOtherHistoryUser);
    HistoryNotifier& list = loadedHistory();
    runCoro(list.setActiveFilter(HistoryFilterType::today));
    // Puts a search in force, to show that a change of user clears the query but keeps the filter.
    list.searchEntries(QStringLiteral("first"));

    auto hold = std::make_unique<WorkerHold>(*database);
    // The first user's load is left waiting in the queue while the account changes.
    auto stale =
        toolkit::SharedFuture<void>::fromTask(list.setActiveFilter(HistoryFilterType::today));
    // Signing out and in has to complete while the worker is blocked, or the test would stall
    // here.
    ASSERT_TRUE(runCoro(notifier->logout()));
    signIn(QStringLiteral("bo@example.test"), QStringLiteral("bo-password"));

    // The new user's recovery waits behind the held worker: empty, not loading, same filter.
    EXPECT_TRUE(list.state().entries.empty());
    EXPECT_TRUE(list.state().allEntries.empty());
    EXPECT_FALSE(list.state().isLoading);
    EXPECT_EQ(list.state().activeFilter, HistoryFilterType::today);
    EXPECT_EQ(list.state().searchQuery, QString());

    hold.reset();
    // Waiting for the old load as well gives its late result the chance to reach the state before
    // the list is checked.
    ASSERT_TRUE(waitUntil([&] {
        return stale.isFinished() && !list.state().isLoading && !list.state().entries.empty();
    }));
    // Were the old query "first" still applied, this list would be empty.
    EXPECT_EQ(originals(list.state().entries),
              std::vector<QString>{QStringLiteral("second user's")});
}

TEST_F(HistoryNotifierTest, ALongListShowsItsFirstEntriesWhileTheRestIsReadAndSearchesTheWhole) {
    constexpr int kCount = HistoryNotifier::kFirstPage + 20;
    for (int i = 0; i < kCount; ++i) {
        // Each entry starts a minute before the previous one, so entry 0 is the newest and an
        // index is also the expected position.
        addEntry(local(2026, 3, 18, 9).addSecs(-60 * i), QStringLiteral("entry %1").arg(i));
    }
    HistoryNotifier& list = loadedHistory();
    // From another list: a reload of the one on display keeps it until the whole lands.
    runCoro(list.setActiveFilter(HistoryFilterType::favorites));
    list.searchEntries(QStringLiteral("Entry 6"));
    std::unique_ptr<WorkerHold> hold;
    // The hold is taken inside the listener because that is the moment between the two reads.
    // Taken after the wait below, it could come too late, with the rest already read.
    auto states = container.listen(historyNotifierProvider, [&](const HistoryState& state) {
        // The first entries landed: the rest of the list waits behind the held worker.
        if (!hold && state.isLoading &&
            state.allEntries.size() == std::size_t(HistoryNotifier::kFirstPage)) {
            hold = std::make_unique<WorkerHold>(*database);
        }
    });

    // Started as a future: runCoro() would not return, as the load cannot end before the hold is
    // released further down.
    auto load = toolkit::SharedFuture<void>::fromTask(list.setActiveFilter(HistoryFilterType::all));
    ASSERT_TRUE(waitUntil([&] { return hold != nullptr; }));
    EXPECT_TRUE(list.state().isLoading);
    ASSERT_EQ(list.state().allEntries.size(), std::size_t(HistoryNotifier::kFirstPage));
    EXPECT_EQ(list.state().allEntries.front().originalText, QStringLiteral("entry 0"));
    // The search holds over what is read so far: "entry 60" and on are not read yet.
    EXPECT_EQ(originals(list.state().entries), std::vector<QString>{QStringLiteral("entry 6")});

    hold->release();
    ASSERT_TRUE(waitUntil([&] { return load.isFinished(); }));
    EXPECT_FALSE(list.state().isLoading);
    ASSERT_EQ(list.state().allEntries.size(), std::size_t(kCount));
    std::vector<QString> expected{QStringLiteral("entry 6")};
    // Takes each index from 60 on as a hit. That holds while kCount is at most 70, and so
    // kFirstPage at most 50, since "entry 70" does not contain the query.
    for (int i = 60; i < kCount; ++i) {
        expected.push_back(QStringLiteral("entry %1").arg(i));
    }
    EXPECT_EQ(originals(list.state().entries), expected);
    EXPECT_EQ(list.state().searchQuery, QStringLiteral("entry 6"));
    // Newest first, the first entries ahead of the rest in the same order.
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(list.state().allEntries[std::size_t(i)].originalText,
                  QStringLiteral("entry %1").arg(i));
    }
    // Once the index is built the same search answers the same entries.
    ASSERT_TRUE(waitUntil([&] { return list.searchIndexed(); }));
    // The search above ran without waiting for the index, so this one checks that both ways give
    // the same answer in the same order.
    list.searchEntries(QStringLiteral("entry 6"));
    EXPECT_EQ(originals(list.state().entries), expected);
}

TEST_F(HistoryNotifierTest, DeletingAndStarringWhileSearchedKeepTheSearchAndBothLists) {
    addEntry(local(2026, 3, 18, 9), QStringLiteral("budget review"));
    addEntry(local(2026, 3, 18, 8), QStringLiteral("hiring review"));
    addEntry(local(2026, 3, 18, 7), QStringLiteral("standup"));
    HistoryNotifier& list = loadedHistory();
    // Makes sure that the searches below run with the index in place.
    ASSERT_TRUE(waitUntil([&] { return list.searchIndexed(); }));
    list.searchEntries(QStringLiteral("review"));
    ASSERT_EQ(list.state().entries.size(), 2u);
    // The ids are copied now, because the delete shifts the positions. The newest entry, "budget
    // review", is at 0 and "hiring review" at 1.
    const qint64 starred = list.state().entries[1].id;
    const qint64 deleted = list.state().entries[0].id;

    runCoro(list.toggleFavorite(starred));
    ASSERT_EQ(list.state().entries.size(), 2u);
    EXPECT_TRUE(list.state().entries[1].isFavorite);
    EXPECT_TRUE(list.state().allEntries[1].isFavorite);

    runCoro(list.deleteHistory(deleted));
    EXPECT_EQ(originals(list.state().entries),
              std::vector<QString>{QStringLiteral("hiring review")});
    EXPECT_EQ(originals(list.state().allEntries),
              (std::vector<QString>{QStringLiteral("hiring review"), QStringLiteral("standup")}));
    // The index still holds the deleted entry; the search answers from what is listed.
    list.searchEntries(QStringLiteral("view"));
    EXPECT_EQ(originals(list.state().entries),
              std::vector<QString>{QStringLiteral("hiring review")});
    EXPECT_TRUE(list.state().entries.front().isFavorite);
    list.clearSearch();
    EXPECT_EQ(list.state().entries, list.state().allEntries);
}
