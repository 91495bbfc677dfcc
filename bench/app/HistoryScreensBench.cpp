// The history panes over a store of 5,000 entries and one entry of 10,000 segments: opening
// the list until its first cards are built (plus, as a counter, until the whole list is read),
// one search keystroke until the narrowed list is built, and opening the big entry until its
// first rows are built (plus, as a counter, until one scroll step that builds more rows).
// Goals: under 100 ms, 16 ms and 200 ms.
#include "app/core/database/AppDatabase.h"
#include "app/screens/history/HistoryDetailScreen.h"
#include "app/screens/history/HistoryScreen.h"
#include "app/screens/history/HistorySessionView.h"
#include "tests/app/history/HistoryViewFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>

#include <benchmark/benchmark.h>

namespace {

// Entries in the store: ORVANTA_BENCH_HISTORY_ENTRIES, 5,000 unless set.
const int kEntries = [] {
    // An unset variable or one that is not a number reads as 0, so it falls back to 5,000, as a
    // negative value does.
    const int set = qEnvironmentVariableIntValue("ORVANTA_BENCH_HISTORY_ENTRIES");
    return set > 0 ? set : 5000;
}();
constexpr int kBigEntrySentences = 5000; // a source and a translation each

// A test fixture used as a plain object: the constructor fills the store and shows the window, and
// the benchmarks then share the result through `rig`.
class HistoryBenchRig final : public HistoryViewFixture {
public:
    HistoryBenchRig() {
        now = QDateTime::currentDateTime();
        // One day back, in milliseconds. Entry i starts i times ten minutes before that, so with
        // 5,000 entries the oldest lies about 35 days behind the newest.
        const qint64 start = now.toMSecsSinceEpoch() - 86'400'000LL;
        // All entries go in through one transaction, and the constructor blocks until it ends, for
        // at most two minutes. The returned 0 only satisfies the `int` result type.
        testsupport::runCoro(database->transaction<int>([start](SQLite::Database& db) {
            for (int i = 0; i < kEntries; ++i) {
                // The text is tripled before the numbers go in, which works because `arg` replaces
                // every occurrence of the lowest marker left. For i = 5 the first call puts 5 at
                // each %1 and the second puts 5 % 4 + 1 = 2 at each %2.
                const QString original =
                    QStringLiteral("Meeting %1 about the budget, hiring plans and the roadmap "
                                   "for quarter %2; everyone agreed on the next steps and "
                                   "the owners of each item. ")
                        .repeated(3)
                        .arg(i)
                        .arg(i % 4 + 1);
                AppDatabase::addHistoryEntryIn(
                    db,
                    HistoryEntriesCompanion::insert(
                        start - i * 600'000LL, QStringLiteral("en"), QStringLiteral("zh"), original,
                        QStringLiteral("会议 %1 讨论预算、招聘和路线图。").arg(i), kHistoryUser,
                        std::optional<qint64>(start - i * 600'000LL + 1'800'000LL),
                        std::optional<QString>(original.left(100)),
                        std::optional<QString>(QStringLiteral("会议 %1").arg(i))));
            }
            return 0;
        }),
                             std::chrono::minutes(2));
        CaptionRepository captions(database);
        // Starts a minute after the newest plain entry and makes the store hold `kEntries` + 1
        // entries, the count the list checks rely on.
        big = testsupport::storeCaptionSession(captions, kHistoryUser, QStringLiteral("big"),
                                               start + 60'000, kBigEntrySentences);
        window.resize(1100, 800);
        window.show();
    }
    // The fixture base leaves this pure virtual; without an override the rig could not be
    // instantiated.
    void TestBody() override {}

    HistoryEntry big;
    using HistoryFixture::container;
    using HistoryFixture::history;
    using HistoryViewFixture::window;
};

// Built on first use, which must come after the QApplication exists, since it shows a window. It
// is never deleted: a static object would be destroyed only after `main` has already torn the
// application down.
HistoryBenchRig& rig() {
    static auto* shared = new HistoryBenchRig;
    return *shared;
}

// Until the notifier holds the whole store and its search index.
bool wholeListLoaded(HistoryBenchRig& r) {
    // Returns false if this has not happened within 60 seconds.
    return testsupport::waitUntil(
        [&] {
            const HistoryState& list = r.history().state();
            return !list.isLoading && list.allEntries.size() == std::size_t(kEntries + 1) &&
                   r.history().searchIndexed();
        },
        std::chrono::seconds(60));
}

void BM_OpenHistoryList(benchmark::State& state) {
    HistoryBenchRig& r = rig();
    double wholeList = 0;
    for (auto _ : state) {
        // Makes the notifier start over, so that an iteration does not open on the list its
        // predecessor loaded.
        r.container.invalidate(historyNotifierProvider);
        QElapsedTimer timer;
        timer.start();
        auto* screen = new HistoryScreen(r.container, &r.window);
        screen->resize(r.window.size());
        screen->show();
        testsupport::waitUntil([&] { return screen->builtCards() > 0; }, std::chrono::seconds(30));
        // Events still queued once the first card exists are handled inside the measured time.
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        state.PauseTiming();
        // `timer` keeps running through the pause, so the whole-list figure below also counts from
        // the opening of the screen.
        if (!testsupport::waitUntil([&] { return !r.history().state().isLoading; },
                                    std::chrono::seconds(60)) ||
            r.history().state().allEntries.size() != std::size_t(kEntries + 1)) {
            state.SkipWithError("the list is not the whole store");
        }
        wholeList = std::max(wholeList, double(timer.nsecsElapsed()) * 1e-6);
        // Waits for the search index too, so that indexing does not run on into the next
        // iteration's measurement.
        wholeListLoaded(r);
        state.ResumeTiming();
        delete screen;
    }
    state.counters["slowest_whole_list_ms"] = wholeList;
}

void BM_SearchKeystroke(benchmark::State& state) {
    HistoryBenchRig& r = rig();
    auto* screen = new HistoryScreen(r.container, &r.window);
    screen->resize(r.window.size());
    screen->show();
    testsupport::waitUntil([&] { return screen->builtCards() > 0; }, std::chrono::seconds(30));
    if (!wholeListLoaded(r)) {
        state.SkipWithError("the list is not the whole store");
    }
    auto* search = screen->findChild<QLineEdit*>(QStringLiteral("history-search"));
    // Typed before the loop, so each measured key changes an existing query: "meeting 4" becomes
    // "meeting 42" and then goes back.
    QTest::keyClicks(search, QStringLiteral("meeting 4"));
    QApplication::processEvents();
    bool narrowing = true;
    std::size_t shown = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // A digit that narrows the list, then its removal that widens it again.
        if (narrowing) {
            QTest::keyClick(search, Qt::Key_2);
        } else {
            QTest::keyClick(search, Qt::Key_Backspace);
        }
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        // Read after the time is taken, and only for the narrowed list, so the counter never shows
        // the widened size.
        if (narrowing) {
            shown = r.history().state().entries.size();
        }
        narrowing = !narrowing;
    }
    state.counters["narrowed_to"] = double(shown);
    delete screen;
}

void BM_OpenBigEntry(benchmark::State& state) {
    HistoryBenchRig& r = rig();
    double slowestScroll = 0;
    for (auto _ : state) {
        r.container.invalidate(captionHistoryProvider);
        QElapsedTimer timer;
        timer.start();
        auto* screen = new HistoryDetailScreen(r.container, r.big, &r.window);
        screen->resize(r.window.size());
        screen->show();
        HistorySessionView* view = nullptr;
        testsupport::waitUntil(
            [&] {
                // Looked up again on each poll, because the view may not exist yet when the screen
                // is first shown.
                view = screen->findChild<HistorySessionView*>();
                return view && view->builtRows() >= HistorySessionView::kBatch;
            },
            std::chrono::seconds(30));
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        // A source and its translation share a row, so the 10,000 segments make 5,000 rows.
        if (!view || view->rowCount() != kBigEntrySentences) {
            state.SkipWithError("the big entry did not open");
            delete screen;
            break;
        }
        // Scrolling on to the end of what is built: one more batch per step.
        for (int step = 0; step < 10; ++step) {
            QElapsedTimer scroll;
            scroll.start();
            // The maximum is read anew at each step, since rows built by the step before extend
            // the range.
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            QApplication::processEvents();
            slowestScroll = std::max(slowestScroll, double(scroll.nsecsElapsed()) * 1e-6);
        }
        delete screen;
    }
    state.counters["slowest_scroll_step_ms"] = slowestScroll;
}

} // namespace

BENCHMARK(BM_OpenHistoryList)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
// An even count, so 20 iterations narrow the list and 20 widen it; the reported time averages
// both.
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBigEntry)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin on construction; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
