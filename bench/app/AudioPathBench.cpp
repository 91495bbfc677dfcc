// The whole audio path in process: 20 ms PCM buffers sent on the host's audio event channel,
// through the capture client and its sink cell, out of the realtime connection's socket as
// binary frames, received by the fake service on loopback. Reports CPU time per second of audio
// (the fake service's receiving included) and the delay from a buffer's arrival to the fake
// service holding the frame it completes.
#include "app/providers/AudioServiceProvider.h"
#include "bench/app/BenchCaptureHost.h"
#include "tests/app/services/realtime/RealtimeConnectionFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using PathClock = std::chrono::steady_clock;

constexpr int kPathSeconds = 600;
constexpr int kPathBufferBytes = 640; // 20 ms of 16 kHz mono 16-bit

// The signed-in account and a connection to the fake service's realtime endpoint.
class AudioPathRig final : public RealtimeConnectionFixture {
public:
    AudioPathRig() = default;
    using RealtimeConnectionFixture::connectNow;
    using RealtimeConnectionFixture::container;
    using RealtimeConnectionFixture::realtime;
    using RealtimeConnectionFixture::startNow;
    using RealtimeConnectionFixture::websocket;

private:
    void TestBody() override {}
};

// Waits for socket input instead of spinning, so the CPU figure counts work only.
template <typename Done> void waitFor(Done done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void BM_CaptureToSocket(benchmark::State& state) {
    for (auto _ : state) {
        AudioPathRig rig;
        if (rig.connectNow() != WebSocketConnectResult::connected) {
            state.SkipWithError("no realtime connection");
            return;
        }
        rig.startNow();
        audiobench::BenchCaptureHost host;
        rig.container.overrideWith(binaryMessengerProvider, &host.pair.appSide());
        rig.container.overrideWith(
            webSocketServiceProvider,
            std::shared_ptr<WebSocketService>(rig.websocket.get(), [](WebSocketService*) {}));
        auto audio = rig.container.read(audioServiceProvider);
        auto started = toolkit::SharedFuture<void>::fromTask(audio->startRecording(true));
        audiobench::pumpUntil([&] { return started.isFinished() && host.stream->sink; });

        const auto& received = rig.realtime().latest().audio;
        std::vector<double> delaysUs;
        const QByteArray buffer(kPathBufferBytes, '\x11');
        const int buffers = kPathSeconds * 50;
        const double cpuBefore = audiobench::processCpuSeconds();
        for (int i = 0; i < buffers; ++i) {
            const auto before = received.size();
            const auto arrived = PathClock::now();
            host.stream->sink->success(QCborValue(buffer));
            // Every tenth buffer completes a chunk; the others only have to arrive.
            if ((i + 1) % 10 == 0) {
                waitFor([&] { return received.size() > before; });
                delaysUs.push_back(
                    std::chrono::duration<double, std::micro>(PathClock::now() - arrived).count());
            } else {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            }
        }
        const double cpu = audiobench::processCpuSeconds() - cpuBefore;
        if (received.size() != buffers / 10 || received.front().size() != 6400) {
            state.SkipWithError("frames lost or cut wrong");
        }
        auto stopped = toolkit::SharedFuture<void>::fromTask(audio->stopRecording());
        audiobench::pumpUntil([&] { return stopped.isFinished(); });

        std::sort(delaysUs.begin(), delaysUs.end());
        state.counters["frames"] = double(delaysUs.size());
        state.counters["cpu_per_audio_s_pct"] = 100.0 * cpu / kPathSeconds;
        state.counters["delay_median_us"] = delaysUs[delaysUs.size() / 2];
        state.counters["delay_p99_us"] = delaysUs[delaysUs.size() * 99 / 100];
        auto disposed = toolkit::SharedFuture<void>::fromTask(audio->dispose());
        audiobench::pumpUntil([&] { return disposed.isFinished(); });
        testsupport::runCoro(rig.websocket->disconnectAndWait());
    }
}

} // namespace

BENCHMARK(BM_CaptureToSocket)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
