// The capture half of the audio path in process: 20 ms PCM buffers sent on the host's audio
// event channel, through the capture client's chunker, to the realtime send. Reports CPU time
// per second of audio and the delay from a buffer's send to the frame it completes.
#include "app/providers/AudioServiceProvider.h"
#include "bench/app/BenchCaptureHost.h"
#include "toolkit/state/ProviderContainer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 600;
constexpr int kBufferBytes = 640; // 20 ms of 16 kHz mono 16-bit

using namespace audiobench;

void BM_CaptureToSend(benchmark::State& state) {
    for (auto _ : state) {
        BenchCaptureHost host;
        auto& stream = host.stream;

        std::vector<Clock::time_point> sentAt;
        std::vector<double> delaysUs;
        std::size_t chunks = 0;
        toolkit::state::ProviderContainer cells;
        cells.overrideWith(binaryMessengerProvider, &host.pair.appSide());
        cells.overrideWith(audioPcmSinkProvider, PcmSink([&](const QByteArray& chunk) {
                               benchmark::DoNotOptimize(chunk.constData());
                               ++chunks;
                               delaysUs.push_back(std::chrono::duration<double, std::micro>(
                                                      Clock::now() - sentAt.back())
                                                      .count());
                           }));
        auto audio = cells.read(audioServiceProvider);
        auto started = toolkit::SharedFuture<void>::fromTask(audio->startRecording(true));
        pumpUntil([&] { return started.isFinished() && stream->sink; });

        const QByteArray buffer(kBufferBytes, '\x11');
        const int buffers = kSeconds * 50;
        const double cpuBefore = processCpuSeconds();
        for (int i = 0; i < buffers; ++i) {
            const std::size_t before = chunks;
            sentAt.push_back(Clock::now());
            stream->sink->success(QCborValue(buffer));
            // Every tenth buffer completes a chunk; the others only have to arrive.
            if ((i + 1) % 10 == 0) {
                pumpUntil([&] { return chunks > before; });
            } else {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            }
        }
        const double cpu = processCpuSeconds() - cpuBefore;
        auto stopped = toolkit::SharedFuture<void>::fromTask(audio->stopRecording());
        pumpUntil([&] { return stopped.isFinished(); });

        std::sort(delaysUs.begin(), delaysUs.end());
        state.counters["chunks"] = double(delaysUs.size());
        state.counters["cpu_per_audio_s_pct"] = 100.0 * cpu / kSeconds;
        state.counters["delay_median_us"] = delaysUs[delaysUs.size() / 2];
        state.counters["delay_p99_us"] = delaysUs[delaysUs.size() * 99 / 100];
        auto disposed = toolkit::SharedFuture<void>::fromTask(audio->dispose());
        pumpUntil([&] { return disposed.isFinished(); });
    }
}

} // namespace

BENCHMARK(BM_CaptureToSend)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
