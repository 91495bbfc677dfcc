// Ten minutes of 48 kHz stereo float audio to 16 kHz mono 16-bit: the microphone path of the
// capture engine (channel fold, streaming resampler, 16-bit conversion) against the sox
// command converting the same data, measured in the same run.
#include "host/AudioSampleConverter.h"
#include "host/platform/SoxrResampler.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kSeconds = 600;
// Must divide kSeconds evenly, because writeInput writes whole loops: 600 / 10 = 60 copies.
constexpr int kLoopSeconds = 10;
// The loop must hold a whole number of blocks, since convertWithOrvanta reads each block as one
// contiguous slice. Here 480,000 / 960 = 500 blocks, so no slice runs past the end of the samples.
constexpr int kBlockFrames = 960; // 20 ms, as the sound server delivers

// Ten seconds of speech-like material (two tones and noise), looped to ten minutes.
const std::vector<float>& loopAudio() {
    // Built once, on the first call, and shared by both converters. writeInput makes that first
    // call before any clock is read, so generating the samples is not part of either timing. The
    // fixed seed repeats the same noise sequence on each run with the same library.
    static const std::vector<float> audio = [] {
        std::vector<float> samples(std::size_t(kRate) * kLoopSeconds * kChannels);
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        // Both tones complete whole cycles in ten seconds (2,200 and 13,750), so they join
        // smoothly where the loop restarts. Each channel draws its own noise, so left and right
        // are not identical.
        for (std::size_t f = 0; f < samples.size() / kChannels; ++f) {
            const double t = double(f) / kRate;
            const float tone = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                     0.2 * std::sin(2 * std::numbers::pi * 1375 * t));
            samples[2 * f] = tone + noise(random);
            samples[2 * f + 1] = tone + noise(random);
        }
        return samples;
    }();
    return audio;
}

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The kernel adds a child to this total only once it has ended and been waited for, so a reading
// taken after runSox returns includes that run. The total covers all earlier children too, so
// callers take differences.
double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Converts the ten minutes block by block; answers the bytes produced.
qsizetype convertWithOrvanta() {
    const auto& audio = loopAudio();
    // A new resampler for each conversion keeps streaming state from passing between iterations,
    // and its creation counts towards the measured time. It has one channel because the stereo
    // pair is folded to mono before resampling.
    auto resampler = host::SoxrResampler::create(kRate, 16000, 1);
    const std::size_t loopFrames = audio.size() / kChannels;
    const std::size_t totalFrames = std::size_t(kRate) * kSeconds;
    qsizetype bytes = 0;
    host::ConversionScratch scratch;
    host::SampleBlock block;
    block.format = host::StreamFormat::float32(kRate, kChannels);
    block.frames = kBlockFrames;
    // 28,800,000 frames in steps of 960 give 30,000 blocks. Format and frame count stay as set
    // above, and only the bytes change. The position wraps with the loop: frame 480,000 reads from
    // offset 0 again.
    for (std::size_t done = 0; done < totalFrames; done += kBlockFrames) {
        const std::size_t at = done % loopFrames;
        // fromRawData points at the samples without copying them, which is valid because loopAudio
        // keeps them in a static that is never resized. A block is 960 * 2 * 4 = 7,680 bytes.
        block.bytes =
            QByteArray::fromRawData(reinterpret_cast<const char*>(audio.data() + at * kChannels),
                                    qsizetype(kBlockFrames * kChannels * sizeof(float)));
        const auto chunk =
            host::AudioSampleConverter::processMicrophoneBuffer(block, resampler.get(), 1, scratch);
        bytes += chunk ? chunk->size() : 0;
    }
    return bytes;
}

// Writes the loop 60 times, 230,400,000 bytes in all, so sox reads the same samples as the
// in-process path. An empty path means the file could not be opened. The file is closed on return,
// before sox starts.
QString writeInput(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("input.f32"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    const auto& audio = loopAudio();
    for (int i = 0; i < kSeconds / kLoopSeconds; ++i) {
        file.write(reinterpret_cast<const char*>(audio.data()),
                   qint64(audio.size() * sizeof(float)));
    }
    return path;
}

bool runSox(const QString& input, const QString& output) {
    // Both names are encoded before the fork, which leaves the child nothing to do but exec.
    const QByteArray in = QFile::encodeName(input);
    const QByteArray out = QFile::encodeName(output);
    const pid_t pid = fork();
    if (pid == 0) {
        // Raw files carry no header, so the options before each file name describe that file's
        // format. The output options therefore ask for the rate change and the mono mix. -D turns
        // dithering off.
        execlp("sox", "sox", "-D", "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-r",
               "48000", "-c", "2", in.constData(), "-t", "raw", "-e", "signed-integer", "-b", "16",
               "-L", "-r", "16000", "-c", "1", out.constData(), static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit skips the exit handlers and buffer flushes inherited
        // from the parent, and the non-zero code makes the parent report failure.
        _exit(127);
    }
    int status = 0;
    // The order matters: a failed fork gives -1 and must not reach waitpid, and the exit code
    // means something only after a normal exit. A sox killed by a signal counts as a failure.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void BM_TenMinutesAgainstSox(benchmark::State& state) {
    QTemporaryDir dir;
    const QString input = writeInput(dir);
    const QString output = dir.filePath(QStringLiteral("output.s16"));
    double oursWall = 0, oursCpu = 0, soxWall = 0, soxCpu = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        auto wall = std::chrono::steady_clock::now();
        // The conversion runs on this thread, so the thread clock covers it, while sox needs the
        // child total. The sox figures include process start and file access; the in-process path
        // works from memory.
        double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        bytes = convertWithOrvanta();
        oursCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
        oursWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();

        wall = std::chrono::steady_clock::now();
        cpu = childCpuSeconds();
        if (!runSox(input, output)) {
            state.SkipWithError("sox failed");
            return;
        }
        soxCpu += childCpuSeconds() - cpu;
        soxWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        benchmark::DoNotOptimize(bytes);
    }
    const double n = double(state.iterations());
    state.counters["orvanta_wall_s"] = oursWall / n;
    state.counters["orvanta_cpu_s"] = oursCpu / n;
    state.counters["sox_wall_s"] = soxWall / n;
    state.counters["sox_cpu_s"] = soxCpu / n;
    // Above 1: faster than sox.
    state.counters["speed_vs_sox_wall"] = soxWall / oursWall;
    // Both sums cover the same iterations, so the ratio needs no division by n. With 6 s for sox
    // and 3 s here it gives 2.
    state.counters["speed_vs_sox_cpu"] = soxCpu / oursCpu;
    state.counters["orvanta_cpu_ms_per_audio_s"] = 1000.0 * oursCpu / n / kSeconds;
    state.counters["sox_cpu_ms_per_audio_s"] = 1000.0 * soxCpu / n / kSeconds;
    state.counters["output_bytes"] = double(bytes);
}
// The library's own time column covers both conversions together, so compare the counters instead.
BENCHMARK(BM_TenMinutesAgainstSox)->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
