// The stand-in's PocketSphinx recogniser on about twenty seconds of synthetic speech with
// pauses, fed in 200 ms chunks as a live task feeds it: CPU seconds per second of audio, the
// longest single step (an utterance's end), and the memory and CPU it takes to make a decoder.
#include "tests/tools/local_speech/SpokenAudio.h"
#include "tools/orvanta-local-service/SphinxRecognizer.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <algorithm>
#include <ctime>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// One chunk is 6400 / 32000 = 0.2 seconds of audio.
constexpr qsizetype kChunkBytes = 6400;
constexpr double kBytesPerSecond = 32000.0;

// Speech is synthesised once and kept for the process. Silence follows every sentence, the last
// included, and the noise is mixed over the joined audio, so the pauses are not digitally silent.
const QByteArray& benchSpeech() {
    static const QByteArray audio = [] {
        const QStringList sentences = {
            QStringLiteral("we are going to the market to buy some bread and fruit"),
            QStringLiteral("the president said on monday that the economy is growing"),
            QStringLiteral("i would like a cup of coffee with milk please"),
            QStringLiteral("hello world this is a test of the speech recognition system"),
        };
        QByteArray all;
        for (const QString& sentence : sentences) {
            all += spokenaudio::speak(sentence, QStringLiteral("en-us+m1")) +
                   spokenaudio::silence(1500);
        }
        return spokenaudio::withNoise(all);
    }();
    return audio;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The second field of statm is the resident size in pages, so it is scaled by the page size:
// 25,600 pages of 4,096 bytes are 100 MB. Answers 0 if the file cannot be read.
double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

void BM_RecognizeSpeechInChunks(benchmark::State& state) {
    const QByteArray& audio = benchSpeech();
    if (audio.isEmpty()) {
        state.SkipWithError("espeak-ng or sox is missing");
        return;
    }
    // One recogniser serves all iterations, and making it stays outside the measured CPU time.
    // BM_MakeDecoders measures that cost.
    localspeech::SphinxRecognizer recognizer(localspeech::SphinxModel::debianEnglish());
    double cpu = 0;
    double longestStep = 0;
    int settled = 0;
    for (auto _ : state) {
        for (qsizetype at = 0; at < audio.size(); at += kChunkBytes) {
            const double before = threadCpuSeconds();
            // mid returns a shorter piece when less than a full chunk remains, so the tail of the
            // audio is fed as well.
            const auto step = recognizer.feed(audio.mid(at, kChunkBytes));
            const double spent = threadCpuSeconds() - before;
            cpu += spent;
            longestStep = std::max(longestStep, spent);
            settled += step.settled ? 1 : 0;
        }
        // Ends the pass before the next iteration feeds the audio from the start. Its cost is not
        // in cpu or longestStep, and its result is not counted in settled.
        benchmark::DoNotOptimize(recognizer.finish());
    }
    // cpu adds up over all iterations, so the audio length must too: 640,000 bytes are 20 s, and
    // two passes make 40 s.
    const double audioSeconds = double(audio.size()) / kBytesPerSecond * double(state.iterations());
    state.counters["audio_s"] = audioSeconds;
    state.counters["cpu_s_per_audio_s"] = cpu / audioSeconds;
    state.counters["longest_step_ms"] = longestStep * 1000.0;
    state.counters["utterances"] = double(settled) / double(state.iterations());
}
BENCHMARK(BM_RecognizeSpeechInChunks)->Iterations(2)->Unit(benchmark::kSecond);

void BM_MakeDecoders(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    double megabytes = 0;
    double cpu = 0;
    for (auto _ : state) {
        // Holds every decoder until the iteration ends, so the second memory reading is taken
        // while all of them are alive. Dropping them earlier could hide part of their cost.
        std::vector<std::unique_ptr<localspeech::SphinxRecognizer>> decoders;
        const double before = residentMegabytes();
        const double cpuBefore = threadCpuSeconds();
        for (std::size_t i = 0; i < count; ++i) {
            decoders.push_back(std::make_unique<localspeech::SphinxRecognizer>(
                localspeech::SphinxModel::debianEnglish()));
        }
        cpu += threadCpuSeconds() - cpuBefore;
        megabytes += residentMegabytes() - before;
    }
    // Turns the totals into figures per decoder. With three decoders, growth of 90 MB is reported
    // as 30.
    const double made = double(count) * double(state.iterations());
    state.counters["rss_mb_per_decoder"] = megabytes / made;
    state.counters["cpu_s_to_make"] = cpu / made;
}
// Comparing one decoder with three shows whether later ones cost as much as the first. With more
// iterations, memory freed by one round could be reused by the next and make the growth look
// smaller.
BENCHMARK(BM_MakeDecoders)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
