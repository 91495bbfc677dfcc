// Costs of the caption model and store over long sessions: the reducer applied message by
// message and read after one change, and a whole session checkpointed and finished against
// plain SQLite writing the same rows.
#include "app/core/CaptionReducer.h"
#include "app/core/repositories/CaptionRepository.h"

#include "tests/app/core/SyntheticCaptionSession.h"
#include "toolkit/async/SharedFuture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

// A session of about `rows` rows: one source row per sentence.
const std::vector<CaptionSegment>& sessionFor(int rows) {
    static std::map<int, std::vector<CaptionSegment>> cache;
    auto it = cache.find(rows);
    if (it == cache.end()) {
        testsupport::SyntheticSessionOptions options;
        options.sources = rows;
        it = cache.emplace(rows, testsupport::syntheticSession(options)).first;
    }
    return it->second;
}

// Applies the session up to its last `tail` messages.
CaptionReducer reducerBefore(const std::vector<CaptionSegment>& messages, std::size_t tail) {
    CaptionReducer reducer;
    for (std::size_t i = 0; i + tail < messages.size(); ++i) {
        reducer.apply(messages[i]);
    }
    reducer.rows();
    return reducer;
}

// Cost of `apply` per message for the last 2,000 messages of a session of N rows.
void BM_ApplyPerMessage(benchmark::State& state) {
    const auto& messages = sessionFor(static_cast<int>(state.range(0)));
    constexpr std::size_t kTail = 2000;
    for (auto _ : state) {
        state.PauseTiming();
        CaptionReducer reducer = reducerBefore(messages, kTail);
        state.ResumeTiming();
        for (std::size_t i = messages.size() - kTail; i < messages.size(); ++i) {
            benchmark::DoNotOptimize(reducer.apply(messages[i]));
        }
        state.PauseTiming();
        reducer = CaptionReducer();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTail));
    state.counters["rows"] = static_cast<double>(state.range(0));
}

// `rows` + `visibleRows` after one change: the newest message, or a revision of a row in
// the middle of the session.
void rowsAfterChange(benchmark::State& state, bool oldRow) {
    const auto& messages = sessionFor(static_cast<int>(state.range(0)));
    CaptionReducer reducer = reducerBefore(messages, 0);
    const auto segments = reducer.segments();
    const CaptionSegment& target = oldRow ? segments[segments.size() / 2] : segments.back();
    qint64 revision = 1000000;
    for (auto _ : state) {
        CaptionSegment change(target.id(), target.kind(), target.epoch(), target.audioSource(),
                              ++revision, target.text(), target.status(), target.sourceSegmentId(),
                              target.itemId(), target.previousItemId(), target.responseId(),
                              target.language(), target.speakerId(), target.speakerKey());
        reducer.apply(change);
        auto start = Clock::now();
        auto rows = reducer.rows();
        auto visible = reducer.visibleRows();
        benchmark::DoNotOptimize(rows.size() + visible.size());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["rows"] = static_cast<double>(reducer.rows().size());
}
void BM_RowsAfterNewestChange(benchmark::State& state) {
    rowsAfterChange(state, false);
}
void BM_RowsAfterOldRowChange(benchmark::State& state) {
    rowsAfterChange(state, true);
}

// Pumps the event loop until `task` finishes.
template <typename T> T await(QCoro::Task<T> task) {
    auto future = toolkit::SharedFuture<T>::fromTask(std::move(task));
    while (!future.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if constexpr (std::is_void_v<T>) {
        future.result();
    } else {
        return future.result();
    }
}

// Segments of the stored session: ORVANTA_BENCH_STORE_SEGMENTS, 50,000 unless set.
const int kStoreSegments = [] {
    const int set = qEnvironmentVariableIntValue("ORVANTA_BENCH_STORE_SEGMENTS");
    return set > 0 ? set : 50000;
}();

// The segments of a long session as the journal's final checkpoint writes them.
const std::vector<CaptionSegment>& storeSegments() {
    static const std::vector<CaptionSegment> segments = [] {
        CaptionReducer reducer;
        testsupport::SyntheticSessionOptions options;
        options.sources = kStoreSegments;
        for (const auto& message : testsupport::syntheticSession(options)) {
            reducer.apply(message);
        }
        auto all = reducer.segments();
        all.erase(all.begin() + std::min<std::ptrdiff_t>(kStoreSegments, all.size()), all.end());
        return all;
    }();
    return segments;
}

double g_storeSeconds = 0;
double g_checkpointSeconds = 0;
double g_plainSeconds = 0;
double g_plainChunkedSeconds = 0;
double g_pairedChunkedSeconds = 0;
double g_pairedBulkSeconds = 0;

// The same rows written by plain SQLite with ready-made texts, committed every `chunk`
// rows: the whole session at once (the floor for finishing), or in the checkpoint's chunks
// of 200 (the floor for checkpoints, whose per-chunk commits are required). Seconds.
double plainInsertOnce(std::size_t chunk) {
    static const std::vector<std::pair<std::string, std::string>> rows = [] {
        std::vector<std::pair<std::string, std::string>> texts;
        for (const auto& segment : storeSegments()) {
            texts.emplace_back(segment.key().toStdString(), segment.toJson().dump());
        }
        return texts;
    }();
    QTemporaryDir dir;
    SQLite::Database db(dir.filePath(QStringLiteral("db.sqlite")).toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE caption_segments (session_key TEXT NOT NULL, segment_key TEXT NOT "
            "NULL, ordinal INTEGER NOT NULL, payload TEXT NOT NULL, PRIMARY KEY "
            "(session_key, segment_key))");
    auto start = Clock::now();
    SQLite::Statement insert(db, "INSERT INTO caption_segments VALUES (?, ?, ?, ?)");
    for (std::size_t first = 0; first < rows.size(); first += chunk) {
        SQLite::Transaction transaction(db);
        for (std::size_t i = first; i < std::min(rows.size(), first + chunk); ++i) {
            insert.bind(1, std::string("bench-user-1"));
            insert.bind(2, rows[i].first);
            insert.bind(3, static_cast<int64_t>(i));
            insert.bind(4, rows[i].second);
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Checkpoints and finish of the store, each iteration next to both plain baselines run
// just before it, so that all of them meet the same disk and machine load.
void BM_StoreCheckpointAndFinish(benchmark::State& state) {
    const auto& segments = storeSegments();
    QHash<QString, qint64> ordinals;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        ordinals.insert(segments[i].key(), static_cast<qint64>(i));
    }
    auto frozen = std::make_shared<CaptionReducer>();
    for (const auto& segment : segments) {
        frozen->apply(segment);
    }
    // The checkpoints below store every segment as it was before the freeze, so what the
    // journal's finish has left to write is what freezing changes.
    const auto changedByFreeze = frozen->partialPositions();
    frozen->freeze();
    double total = 0;
    double checkpointTotal = 0;
    double chunkedTotal = 0;
    double bulkTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        chunkedTotal += plainInsertOnce(CaptionRepository::kCheckpointChunk);
        bulkTotal += plainInsertOnce(segments.size());
        state.ResumeTiming();
        QTemporaryDir dir;
        auto database = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("db.sqlite")));
        CaptionRepository repository(database);
        const QString user = QStringLiteral("bench-user");
        const QString key = QStringLiteral("bench-user-1");
        await(repository.begin(key, user, 1000, QStringLiteral("en"), QStringLiteral("zh")));
        auto start = Clock::now();
        await(repository.checkpoint(user, key, segments, ordinals));
        auto checkpointed = Clock::now();
        // As the journal finishes: what its frozen reducer holds, and which of it the
        // checkpoints did not store, written with the close.
        auto held = std::make_shared<CaptionRepository::HeldCaptions>();
        held->frozen = frozen;
        held->unstored = changedByFreeze;
        held->rows = frozen->rows();
        auto entry = await(repository.finish(user, key, 2000, QStringLiteral("acknowledged"), false,
                                             std::move(held)));
        benchmark::DoNotOptimize(entry);
        auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        checkpointTotal += std::chrono::duration<double>(checkpointed - start).count();
    }
    g_storeSeconds = total / static_cast<double>(state.iterations());
    g_checkpointSeconds = checkpointTotal / static_cast<double>(state.iterations());
    g_pairedChunkedSeconds = chunkedTotal / static_cast<double>(state.iterations());
    g_pairedBulkSeconds = bulkTotal / static_cast<double>(state.iterations());
    state.counters["checkpoint_s"] = g_checkpointSeconds;
    state.counters["finish_s"] = g_storeSeconds - g_checkpointSeconds;
    state.counters["plain_chunked_s"] = g_pairedChunkedSeconds;
    state.counters["plain_bulk_s"] = g_pairedBulkSeconds;
}

// CPU time of the calling thread in seconds: user and system (the system share is mostly
// the file's writes and syncs, which no change of ours can take off).
struct ThreadCpu {
    double user = 0;
    double system = 0;
};
ThreadCpu threadCpu() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// A live session's checkpoints: each one a new revision of one segment, as the journal
// writes them while speech plays, into a real file holding `state.range(0)` rows already.
// Wall time per checkpoint, and the database thread's CPU per checkpoint (read on that
// thread before and after), which is what a live session pays there.
void BM_OneSegmentCheckpoint(benchmark::State& state) {
    const auto& all = storeSegments();
    const auto stored = std::min<std::size_t>(static_cast<std::size_t>(state.range(0)), all.size());
    const std::vector<CaptionSegment> held(all.begin(), all.begin() + stored);
    QHash<QString, qint64> ordinals;
    for (std::size_t i = 0; i < held.size(); ++i) {
        ordinals.insert(held[i].key(), static_cast<qint64>(i));
    }
    QTemporaryDir dir;
    auto database = std::make_shared<AppDatabase>(dir.filePath(QStringLiteral("db.sqlite")));
    CaptionRepository repository(database);
    const QString user = QStringLiteral("bench-user");
    const QString key = QStringLiteral("bench-user-1");
    await(repository.begin(key, user, 1000, QStringLiteral("en"), QStringLiteral("zh")));
    await(repository.checkpoint(user, key, held, ordinals));
    const auto workerCpu = [&database] {
        return await(database->run<ThreadCpu>([](SQLite::Database&) { return threadCpu(); }));
    };
    const CaptionSegment& target = held.back();
    const QHash<QString, qint64> targetOrdinal{{target.key(), ordinals.value(target.key())}};
    qint64 revision = target.revision();
    const ThreadCpu cpuBefore = workerCpu();
    for (auto _ : state) {
        CaptionSegment change(target.id(), target.kind(), target.epoch(), target.audioSource(),
                              ++revision, target.text(), target.status(), target.sourceSegmentId(),
                              target.itemId(), target.previousItemId(), target.responseId(),
                              target.language(), target.speakerId(), target.speakerKey());
        await(repository.checkpoint(user, key, {change}, targetOrdinal));
    }
    const ThreadCpu cpuAfter = workerCpu();
    const double perCheckpoint =
        1e6 / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["db_user_us"] = (cpuAfter.user - cpuBefore.user) * perCheckpoint;
    state.counters["db_system_us"] = (cpuAfter.system - cpuBefore.system) * perCheckpoint;
    state.counters["rows"] = static_cast<double>(stored);
}

void BM_PlainBulkInsert(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const double seconds = plainInsertOnce(storeSegments().size());
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_plainSeconds = total / static_cast<double>(state.iterations());
}

void BM_PlainChunkedInsert(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const double seconds = plainInsertOnce(CaptionRepository::kCheckpointChunk);
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_plainChunkedSeconds = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_ApplyPerMessage)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5);
BENCHMARK(BM_RowsAfterNewestChange)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowsAfterOldRowChange)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneSegmentCheckpoint)
    ->Arg(10)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);
BENCHMARK(BM_PlainBulkInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainChunkedInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreCheckpointAndFinish)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_pairedBulkSeconds > 0 && g_pairedChunkedSeconds > 0) {
        std::printf("finish / plain single-transaction insert: %.2f\n",
                    (g_storeSeconds - g_checkpointSeconds) / g_pairedBulkSeconds);
        std::printf("checkpoint / plain insert committed per chunk of 200: %.2f\n",
                    g_checkpointSeconds / g_pairedChunkedSeconds);
    }
    return 0;
}
