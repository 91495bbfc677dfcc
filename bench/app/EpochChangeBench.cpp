// The end of an epoch in a long live session: the journal downgrades that epoch's partial
// segments and queues their checkpoint, on the interface thread. Rows of 300 to an epoch
// (a source and its translation each), the newest epoch still partial. Beside it, what the
// end of such a session leaves on the interface thread before the store takes over.
#include "app/core/CaptionReducer.h"
#include "app/core/CaptionSessionJournal.h"
#include "app/core/repositories/CaptionRepository.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRowsPerEpoch = 300;

CaptionSegment segmentOf(int row, CaptionKind kind, CaptionStatus status) {
    const bool source = kind == CaptionKind::source;
    const QString id = (source ? QStringLiteral("s-%1") : QStringLiteral("t-%1")).arg(row);
    return CaptionSegment(
        id, kind, row / kRowsPerEpoch, QStringLiteral("system"), 1,
        QStringLiteral("Sentence %1 of the talk, with a few words").arg(row), status,
        source ? std::nullopt : std::optional<QString>(QStringLiteral("s-%1").arg(row)),
        std::nullopt, std::nullopt, std::nullopt,
        source ? QStringLiteral("en") : QStringLiteral("de"), std::nullopt, std::nullopt);
}

void waitFor(const toolkit::SharedFuture<void>& future) {
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void BM_EpochChange(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int lastEpoch = (rows - 1) / kRowsPerEpoch;
    QTemporaryDir dir;
    auto database = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("db.sqlite")));
    auto repository = std::make_shared<CaptionRepository>(database);
    CaptionSessionJournal::Arguments arguments{repository,           QStringLiteral("bench-user-1"),
                                               QStringLiteral("en"), 1000,
                                               QStringLiteral("de"), QStringLiteral("bench-user")};
    auto journal = CaptionSessionJournal::create(arguments);
    waitFor(journal->pending());
    // As in a live session, the event loop runs between caption frames, so the journal's
    // writes go on while captions come in.
    for (int row = 0; row < rows; ++row) {
        const auto status =
            row / kRowsPerEpoch == lastEpoch ? CaptionStatus::partial : CaptionStatus::completed;
        journal->apply(segmentOf(row, CaptionKind::source, status));
        journal->apply(segmentOf(row, CaptionKind::translation, status));
        QCoreApplication::processEvents();
        if ((row + 1) % kRowsPerEpoch == 0) {
            // Captions come far slower than this loop makes them, so the store keeps up; one
            // left behind by a whole session would hold it as one batch, and freeing that
            // leaves the allocator's sorting of its pieces to whatever allocates next.
            waitFor(journal->pending());
        }
    }
    waitFor(journal->pending());
    double total = 0;
    double reducerTotal = 0;
    double copyTotal = 0;
    for (auto _ : state) {
        // The reducer's own share, on its own: an epoch already ended changes nothing more.
        const auto reducerStart = Clock::now();
        journal->reducer().interruptEpoch(lastEpoch);
        reducerTotal += std::chrono::duration<double>(Clock::now() - reducerStart).count();
        const auto copyStart = Clock::now();
        benchmark::DoNotOptimize(journal->reducer().segmentsOfEpoch(lastEpoch));
        copyTotal += std::chrono::duration<double>(Clock::now() - copyStart).count();
        const auto start = Clock::now();
        journal->interruptEpoch(lastEpoch);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        state.PauseTiming();
        waitFor(journal->pending());
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["epoch_change_ms"] = 1000.0 * total / double(state.iterations());
    state.counters["reducer_ms"] = 1000.0 * reducerTotal / double(state.iterations());
    state.counters["epoch_copy_ms"] = 1000.0 * copyTotal / double(state.iterations());
}

BENCHMARK(BM_EpochChange)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(200000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// What finishing a session does on the interface thread: note what freezing changes, freeze
// the reducer and hand the store its rows (the store reads its segments and joins the texts
// on the database thread).
void BM_FinishHandOff(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const int lastEpoch = (rows - 1) / kRowsPerEpoch;
    double total = 0;
    for (auto _ : state) {
        auto reducer = std::make_unique<CaptionReducer>();
        for (int row = 0; row < rows; ++row) {
            const auto status = row / kRowsPerEpoch == lastEpoch ? CaptionStatus::partial
                                                                 : CaptionStatus::completed;
            reducer->apply(segmentOf(row, CaptionKind::source, status));
            reducer->apply(segmentOf(row, CaptionKind::translation, status));
        }
        // The live view has shown the rows, as it does all along a session.
        benchmark::DoNotOptimize(reducer->visibleRows());
        const auto start = Clock::now();
        auto unstored = reducer->partialPositions();
        reducer->freeze();
        auto frozenRows = reducer->rows();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(unstored);
        benchmark::DoNotOptimize(frozenRows);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.counters["rows"] = rows;
    state.counters["hand_off_ms"] = 1000.0 * total / double(state.iterations());
}

BENCHMARK(BM_FinishHandOff)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(200000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
