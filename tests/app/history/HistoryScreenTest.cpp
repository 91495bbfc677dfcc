/*
 * Runs the history list in a window: card texts, empty and error lines, batch building, the scroll
 * position across loads, and the switch to the detail pane. Tests put entries in the store, open
 * the pane and read its child widgets by object name, with clicks and key strokes driving the
 * rest. The pane shows the state of the history notifier, which outlives it. A picked entry
 * travels through the selected-entry and content-state providers, and the section changes its pane
 * to match. Entries are stored before the pane opens or are followed by a reload.
 */
#include "app/screens/history/HistoryScreen.h"
#include "app/screens/history/HistoryDetailScreen.h"
#include "app/screens/history/HistoryEntryCard.h"
#include "app/screens/history/HistoryFormat.h"
#include "app/screens/history/HistorySection.h"
#include "tests/app/core/database/ZeroedPageStore.h"
#include "tests/app/history/HistoryViewFixture.h"

#include <QCalendarWidget>
#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using testsupport::runCoro;
using testsupport::waitUntil;

class HistoryScreenTest : public HistoryViewFixture {
protected:
    HistoryScreen* open() {
        auto* screen = new HistoryScreen(container, &window);
        screen->resize(window.size());
        window.show();
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. A test
        // therefore goes on even if the load has not ended.
        EXPECT_TRUE(waitUntil([&] { return !history().state().isLoading; }));
        return screen;
    }
    // Takes raw times, an end that may be absent and both previews, none of which the fixture's
    // addEntry() offers together.
    HistoryEntry add(qint64 start, std::optional<qint64> end, const QString& original,
                     std::optional<QString> previewOriginal = std::nullopt,
                     std::optional<QString> previewTranslated = std::nullopt) {
        return runCoro(database->addHistoryEntry(HistoryEntriesCompanion::insert(
            start, QStringLiteral("en"), QStringLiteral("zh"), original, QStringLiteral("译文"),
            kHistoryUser, end, std::move(previewOriginal), std::move(previewTranslated))));
    }
    std::vector<HistoryEntryCard*> cards() const {
        std::vector<HistoryEntryCard*> found;
        for (auto* card : window.findChildren<HistoryEntryCard*>()) {
            found.push_back(card);
        }
        // In list order: before the layout first runs, every card is still at y 0.
        const auto position = [](HistoryEntryCard* card) {
            // An index has meaning within one layout, so the order holds for cards that share a
            // parent.
            return card->parentWidget()->layout()->indexOf(card);
        };
        std::sort(found.begin(), found.end(),
                  [&](auto* a, auto* b) { return position(a) < position(b); });
        return found;
    }
    static QString label(const QWidget* root, const char* name) {
        auto* found = root->findChild<QLabel*>(QString::fromLatin1(name));
        // A missing label yields a marker text, so the comparison fails with a readable message
        // where a null pointer would crash.
        return found ? found->text() : QStringLiteral("<none>");
    }
};

} // namespace

TEST(HistoryFormatTest, DurationsAreHoursMinutesSecondsAndNeverNegative) {
    // From 1000 to 1999 is 999 ms, which is cut to 0 seconds and not rounded to 1. 26 hours stay
    // 26 and do not wrap into days. Without an end there is no text at all.
    const struct {
        qint64 start;
        std::optional<qint64> end;
        std::optional<QString> text;
    } cases[] = {
        {1000, 1000 + (3 * 3600 + 2 * 60 + 5) * 1000LL, QStringLiteral("3:02:05")},
        {1000, 1999, QStringLiteral("0:00:00")},
        {0, 26 * 3600 * 1000LL + 42000, QStringLiteral("26:00:42")},
        {0, std::nullopt, std::nullopt},
        // An end before the start, after a clock change.
        {90000, 30000, QStringLiteral("0:00:00")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HistoryFormat::duration(c.start, c.end), c.text);
    }
}

TEST_F(HistoryScreenTest, CardsShowTheSessionAndOpenTheDetailPane) {
    const qint64 base = local(2026, 3, 18, 9, 5).toMSecsSinceEpoch();
    const HistoryEntry longOne =
        add(base, base + (3 * 3600 + 2 * 60 + 5) * 1000LL, QStringLiteral("<b>long</b>"));
    // Starts a minute before the other entry, so it comes second, and has no end, so its duration
    // reads as unknown.
    add(base - 60000, std::nullopt, QStringLiteral("open ended"));
    HistoryScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 2; }));

    HistoryEntryCard* first = cards().front();
    EXPECT_EQ(label(first, "history-card-title"), QStringLiteral("Meeting · 2026-03-18 09:05"));
    EXPECT_EQ(label(first, "history-card-languages"), QStringLiteral("EN → ZH"));
    EXPECT_EQ(label(first, "history-card-duration"), QStringLiteral("3:02:05"));
    EXPECT_EQ(label(first, "history-card-origin"), QStringLiteral("Local history"));
    EXPECT_EQ(label(cards().back(), "history-card-duration"), QStringLiteral("End time unknown"));
    // The labels are picked by name prefix, so one added to the card later under that prefix is
    // checked as well.
    for (QLabel* text : first->findChildren<QLabel*>()) {
        if (text->objectName().startsWith(u"history-card-")) {
            EXPECT_EQ(text->textFormat(), Qt::PlainText) << text->objectName().toStdString();
        }
    }

    // The star sits on the card. Its click must not count as a click on the card too, or starring
    // would open the detail pane.
    click(first->findChild<QWidget*>(QStringLiteral("history-card-star")));
    ASSERT_TRUE(waitUntil([&] { return cards().front()->entry().isFavorite; }));
    EXPECT_FALSE(container.exists(selectedHistoryEntryProvider) &&
                 container.read(selectedHistoryEntryProvider).has_value());

    // The card is looked up again, because the update after starring may have replaced the widget
    // that first points to.
    click(cards().front());
    ASSERT_TRUE(container.read(selectedHistoryEntryProvider).has_value());
    EXPECT_EQ(container.read(selectedHistoryEntryProvider)->id, longOne.id);
    EXPECT_EQ(container.read(historyContentStateProvider), HistoryContentState::detail);
    (void)screen;
}

TEST_F(HistoryScreenTest, EmptyStatesCountAndErrorLine) {
    // Nothing is stored yet, so this is the empty list without an error: a text, but no count and
    // no Retry.
    HistoryScreen* screen = open();
    EXPECT_TRUE(visible("history-empty-text"));
    EXPECT_EQ(label(screen, "history-empty-text"), QStringLiteral("No history records"));
    EXPECT_FALSE(visible("history-retry"));
    EXPECT_FALSE(visible("history-count"));

    // A picked range reaches the list as its two days.
    click(find("history-chip-custom"));
    QWidget* dialog = nullptr;
    // The predicate keeps the dialog it finds, so the pointer is set once the assert has passed.
    ASSERT_TRUE(waitUntil([&] { return (dialog = visible("history-range-dialog")) != nullptr; }));
    dialog->findChild<QCalendarWidget*>(QStringLiteral("history-range-start"))
        ->setSelectedDate(QDate(2026, 3, 2));
    dialog->findChild<QCalendarWidget*>(QStringLiteral("history-range-end"))
        ->setSelectedDate(QDate(2026, 3, 3));
    click(dialog->findChild<QPushButton*>(QStringLiteral("history-range-ok")));
    ASSERT_TRUE(waitUntil([&] {
        return history().state().activeFilter == HistoryFilterType::custom &&
               !history().state().isLoading;
    }));
    // The calendar gives plain days, and these reach the notifier as local midnights.
    EXPECT_EQ(history().state().customStartDate, local(2026, 3, 2));
    EXPECT_EQ(history().state().customEndDate, local(2026, 3, 3));
    EXPECT_FALSE(visible("history-error"));

    // An error with nothing listed: the fixed line and Retry, never the error's own text.
    runCoro(history().setActiveFilter(HistoryFilterType::custom, local(2026, 3, 1)));
    EXPECT_TRUE(visible("history-error"));
    EXPECT_EQ(label(screen, "history-error"),
              QStringLiteral("Could not load history. Please retry."));
    EXPECT_TRUE(visible("history-retry"));
    // The custom filter is active, so the other chips must have let go of their checked state.
    for (const char* chip : {"history-chip-all", "history-chip-today", "history-chip-favorites"}) {
        EXPECT_FALSE(find<QPushButton>(chip)->isChecked()) << chip;
    }

    // Entries and an error: only the line.
    add(local(2026, 3, 18, 8).toMSecsSinceEpoch(), std::nullopt, QStringLiteral("standup"));
    // Half a range lists everything, so the entry of 18 March appears together with the error.
    // With something to show, Retry goes away.
    runCoro(history().setActiveFilter(HistoryFilterType::custom, local(2026, 3, 2)));
    ASSERT_EQ(cards().size(), 1u);
    EXPECT_TRUE(visible("history-error"));
    EXPECT_FALSE(visible("history-retry"));

    // Loading with a valid filter clears the error, and the line goes with it.
    click(find("history-chip-all"));
    ASSERT_TRUE(waitUntil([&] { return !visible("history-error"); }));
    EXPECT_TRUE(find<QPushButton>("history-chip-all")->isChecked());

    auto* search = find<QLineEdit>("history-search");
    // Typing narrows the list as the keys arrive; the checks below follow without a wait.
    QTest::keyClicks(search, QStringLiteral("nothing"));
    // With a search in force, the empty text speaks of results where it spoke of records before.
    EXPECT_EQ(label(screen, "history-empty-text"), QStringLiteral("No results found"));
    EXPECT_EQ(label(screen, "history-count"), QStringLiteral("0 results found"));
    search->clear();
    QTest::keyClicks(search, QStringLiteral("STAND"));
    // One hit takes the singular form, and the capitals still match "standup".
    EXPECT_EQ(label(screen, "history-count"), QStringLiteral("1 result found"));
    EXPECT_EQ(cards().size(), 1u);
}

// A history file that fails its check says so and where its copy is, instead of reading as if
// the history were gone.
TEST_F(HistoryScreenTest, ADamagedHistoryFileIsNamedWithWhereItsCopyIs) {
    // The fixture has already constructed the database object for this path, so the test relies on
    // the file being opened later than that.
    writeStoreWithZeroedPage(path, 20, kHistoryUser);
    HistoryScreen* screen = open();
    // The zeroed page is in the list: the load ends in an error once the store has opened.
    ASSERT_TRUE(waitUntil([&] {
        // The copy's path and the load error are set separately, so both are awaited before the
        // line is read.
        return database->damagedCopyPath() && history().state().error &&
               !history().state().isLoading;
    }));
    const auto copy = database->damagedCopyPath();
    EXPECT_TRUE(visible("history-error"));
    // The pane shows the path with the platform's own separators, so the expected text converts it
    // too.
    EXPECT_EQ(label(screen, "history-error"),
              QStringLiteral("The history file is damaged. History can still be read, but "
                             "nothing new is saved to it. A copy of the damaged file was kept "
                             "at %1.")
                  .arg(QDir::toNativeSeparators(*copy)));
    EXPECT_FALSE(visible("history-empty-text"));
    EXPECT_TRUE(visible("history-retry"));

    // In the interface language, switched live.
    window.findChild<LocalizationScope*>()->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    const QString chinese = QStringLiteral("历史记录文件已损坏。历史仍可查看，但不会再保存新的"
                                           "记录。已在 %1 保留损坏文件的副本。")
                                .arg(QDir::toNativeSeparators(*copy));
    EXPECT_TRUE(waitUntil([&] { return label(screen, "history-error") == chinese; }))
        << label(screen, "history-error").toStdString();
}

TEST_F(HistoryScreenTest, PreviewsShowOnlyWhenSwitchedOn) {
    // The three entries carry both previews, the original one alone, and none. Each starts a
    // second before the previous one, which fixes the order of the cards.
    const qint64 base = local(2026, 3, 18, 9).toMSecsSinceEpoch();
    add(base, base + 1000, QStringLiteral("both"), QStringLiteral("original preview"),
        QStringLiteral("translated preview"));
    add(base - 1000, base, QStringLiteral("original only"), QStringLiteral("only the original"));
    add(base - 2000, base, QStringLiteral("none"));
    open();
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 3; }));
    for (HistoryEntryCard* card : cards()) {
        EXPECT_FALSE(
            card->findChild<QLabel*>(QStringLiteral("history-card-preview"))->isVisibleTo(card));
    }
    click(find("history-chip-previews"));
    const auto preview = [](HistoryEntryCard* card) {
        auto* line = card->findChild<QLabel*>(QStringLiteral("history-card-preview"));
        // Relative to its card: a card just built is shown by a queued call of the layout.
        return line->isVisibleTo(card) ? line->text() : QString();
    };
    // The translated preview comes first, the original stands in when there is none, and a card
    // with neither keeps its line hidden.
    EXPECT_EQ(preview(cards()[0]), QStringLiteral("translated preview"));
    EXPECT_EQ(preview(cards()[1]), QStringLiteral("only the original"));
    EXPECT_EQ(preview(cards()[2]), QString());
}

TEST_F(HistoryScreenTest, CardsAreBuiltABatchAtATimeAsTheListScrolls) {
    const qint64 base = local(2026, 3, 18, 9).toMSecsSinceEpoch();
    // Three batches and five more, so the last batch is a partial one.
    for (int i = 0; i < 3 * HistoryScreen::kCardBatch + 5; ++i) {
        add(base - i * 60000LL, base, QStringLiteral("entry %1").arg(i));
    }
    HistoryScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->builtCards() >= HistoryScreen::kCardBatch; }));
    EXPECT_LT(screen->builtCards(), 3 * HistoryScreen::kCardBatch + 5);
    auto* scroll = screen->findChild<QScrollArea*>();
    // Events run first, so the layout can extend the scroll range before the bar moves to its end.
    // One batch already stands, so about three scrolls are needed, and ten turns leave room for a
    // slow layout.
    for (int turn = 0; turn < 10 && screen->builtCards() < 3 * HistoryScreen::kCardBatch + 5;
         ++turn) {
        QApplication::processEvents();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
    EXPECT_EQ(screen->builtCards(), 3 * HistoryScreen::kCardBatch + 5);
}

TEST_F(HistoryScreenTest, ALongListShowsWhileItIsReadAndKeepsItsPlaceWhenTheRestLands) {
    constexpr int kCount = HistoryNotifier::kFirstPage + 30;
    const qint64 base = local(2026, 3, 18, 9).toMSecsSinceEpoch();
    for (int i = 0; i < kCount; ++i) {
        add(base - i * 60000LL, base, QStringLiteral("entry %1").arg(i));
    }
    std::unique_ptr<WorkerHold> hold;
    // Listens before the pane is built, so the moment when the first page lands cannot be missed.
    auto states = container.listen(
        historyNotifierProvider,
        [&](const HistoryState& state) {
            // The first entries landed: the rest waits behind the held worker.
            if (!hold && state.isLoading &&
                state.allEntries.size() == std::size_t(HistoryNotifier::kFirstPage)) {
                hold = std::make_unique<WorkerHold>(*database);
            }
        },
        true);
    // open() cannot be used here: it waits for the load to end, which the held worker prevents.
    auto* screen = new HistoryScreen(container, &window);
    screen->resize(window.size());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return hold && screen->builtCards() > 0; }));
    EXPECT_TRUE(history().state().isLoading);
    auto* scroll = screen->findChild<QScrollArea*>();
    EXPECT_TRUE(scroll->isVisible());
    // Scrolled to the end of what is read so far.
    ASSERT_TRUE(waitUntil([&] {
        // The predicate does the scrolling itself: each poll goes to the new end until the whole
        // first page has been built.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        return screen->builtCards() == HistoryNotifier::kFirstPage;
    }));
    // Lets the layout settle before the position is noted, so a later change can be put down to
    // the rest of the list landing.
    QApplication::processEvents();
    const int place = scroll->verticalScrollBar()->value();
    EXPECT_GT(place, 0);

    hold->release();
    ASSERT_TRUE(waitUntil([&] { return !history().state().isLoading; }));
    QApplication::processEvents();
    EXPECT_GE(screen->builtCards(), HistoryNotifier::kFirstPage);
    // The bar stood at its end when the list grew. It must keep its value and not follow the new
    // end.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), place);
    ASSERT_TRUE(waitUntil([&] {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        return screen->builtCards() == kCount;
    }));
    const std::vector<HistoryEntryCard*> built = cards();
    ASSERT_EQ(built.size(), std::size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        // Checks the order across the seam between the first page and the rest.
        EXPECT_EQ(built[std::size_t(i)]->entry().originalText, QStringLiteral("entry %1").arg(i));
    }

    // A reload of the same list (a token refresh reloads it) leaves the reader where they are.
    QApplication::processEvents();
    const int end = scroll->verticalScrollBar()->value();
    // The reader now stands beyond the first page, so a list cut back to that page could not keep
    // this position.
    ASSERT_GT(end, place);
    std::vector<std::size_t> sizes;
    auto reloads = container.listen(historyNotifierProvider, [&](const HistoryState& state) {
        sizes.push_back(state.allEntries.size());
    });
    runCoro(history().setActiveFilter(HistoryFilterType::all));
    QApplication::processEvents();
    EXPECT_EQ(screen->builtCards(), kCount);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), end);
    // Each state seen during the reload must hold the whole list; a first page published alone
    // would shrink it under the reader. With no states seen, both sides are 0 and the check
    // passes.
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), std::size_t(kCount)),
              std::ptrdiff_t(sizes.size()));
}

TEST_F(HistoryScreenTest, TheSectionSwitchesBetweenTheListAndTheSelectedEntry) {
    const HistoryEntry entry =
        add(local(2026, 3, 18, 9).toMSecsSinceEpoch(), std::nullopt, QStringLiteral("meeting"));
    auto* section = new HistorySection(container, &window);
    window.show();
    // The section replaces its pane on a switch, so pane() is asked again after each one and the
    // cast tells which kind is there.
    auto* list = qobject_cast<HistoryScreen*>(section->pane());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil([&] { return cards().size() == 1; }));
    // A search typed here shows later what survives the pane.
    QTest::keyClicks(list->findChild<QLineEdit*>(QStringLiteral("history-search")),
                     QStringLiteral("meet"));

    click(cards().front());
    auto* detail = qobject_cast<HistoryDetailScreen*>(section->pane());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->entry().id, entry.id);

    // Going back has to clear the selection as well as the content state, or the section would
    // still have an entry to show.
    click(find("history-detail-back"));
    EXPECT_EQ(container.read(historyContentStateProvider), HistoryContentState::list);
    EXPECT_FALSE(container.read(selectedHistoryEntryProvider).has_value());
    auto* again = qobject_cast<HistoryScreen*>(section->pane());
    ASSERT_NE(again, nullptr);
    // A new list pane: an empty field, while the list stays narrowed by the notifier's search.
    EXPECT_TRUE(again->findChild<QLineEdit*>(QStringLiteral("history-search"))->text().isEmpty());
    EXPECT_EQ(history().state().searchQuery, QStringLiteral("meet"));
    // The count stays on show, so a reader facing an empty field can still tell that the list is
    // narrowed.
    EXPECT_TRUE(again->findChild<QLabel*>(QStringLiteral("history-count"))->isVisibleTo(again));
}
