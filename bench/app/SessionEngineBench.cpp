// A live session of three hours, compressed in time: the fake service sends caption revisions
// over the real socket (six source revisions and two translation revisions per segment, one
// segment every four seconds of speech) into the workspace engine, which applies them to the
// journal and checkpoints them into a real SQLite file. Reports the process's CPU time per
// minute of session, the delay from a frame's arrival to the reducer's rows holding it
// (repaint coalescing excluded), and the resident memory at the end and its growth.
#include "bench/app/BenchCaptureHost.h"
#include "tests/app/workspace/WorkspaceRig.h"
#include "toolkit/plugins/PluginRegistry.h"
#include "toolkit/plugins/preferences/InMemoryPreferences.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <vector>

namespace {

using EngineClock = std::chrono::steady_clock;

constexpr int kSessionMinutes = 180;
constexpr int kSegmentSeconds = 4;
constexpr int kSegments = kSessionMinutes * 60 / kSegmentSeconds;

class SessionEngineRig final : public workspacetest::WorkspaceFixture {
public:
    // The engine reaches the host's plug-ins; the bench has no host.
    SessionEngineRig() {
        plugins.setPreferences(std::make_unique<toolkit::InMemoryPreferences>());
        container.overrideWith(pluginRegistryProvider, &plugins);
    }
    using WorkspaceFixture::engine;
    using WorkspaceFixture::open;
    using WorkspaceFixture::realtime;
    using WorkspaceFixture::service;
    using WorkspaceFixture::startSession;
    using WorkspaceFixture::storedSessions;
    std::shared_ptr<WebSocketService> socket() { return container.read(webSocketServiceProvider); }

private:
    void TestBody() override {}
    toolkit::PluginRegistry plugins;
};

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// The frames of one segment: source revisions growing word by word, then its translation.
std::vector<std::pair<QString, nlohmann::json>> segmentFrames(int index) {
    std::vector<std::pair<QString, nlohmann::json>> frames;
    // Appends: "literal" + std::to_string trips GCC 12's -Wrestrict at -O3.
    const std::string number = std::to_string(index);
    const std::string id = std::string("s").append(number);
    const int epoch = index / 300;
    std::string text;
    for (int revision = 1; revision <= 6; ++revision) {
        text += (revision > 1 ? " word" : "Word") + std::to_string(revision);
        const bool last = revision == 6;
        frames.emplace_back(QStringLiteral("stt"),
                            nlohmann::json{{"segment_id", id},
                                           {"text", text},
                                           {"revision", revision},
                                           {"epoch", epoch},
                                           {"status", last ? "completed" : "partial"},
                                           {"is_final", last},
                                           {"audio_source", "system"}});
    }
    for (int revision = 1; revision <= 2; ++revision) {
        const bool last = revision == 2;
        frames.emplace_back(QStringLiteral("translation"),
                            nlohmann::json{{"segment_id", std::string("t").append(number)},
                                           {"source_segment_id", id},
                                           {"text", "译文 " + text},
                                           {"revision", revision},
                                           {"epoch", epoch},
                                           {"status", last ? "completed" : "partial"},
                                           {"is_final", last},
                                           {"audio_source", "system"}});
    }
    return frames;
}

void BM_ThreeHourSession(benchmark::State& state) {
    for (auto _ : state) {
        SessionEngineRig rig;
        auto arrived = std::make_shared<EngineClock::time_point>();
        // Connected before the engine listens: it stamps each frame's arrival.
        QObject::connect(rig.socket().get(), &WebSocketService::messageReceived,
                         [arrived](const RealtimeMessage&) { *arrived = EngineClock::now(); });
        // The stand-in service lives in this process: it must keep no record of the frames
        // and requests of three hours, or its copies count as the library's growth.
        rig.realtime().recording = false;
        rig.service.setRecording(false);
        rig.open();
        rig.realtime().captionsPerTask.clear();
        rig.startSession();
        std::vector<double> delaysUs;
        delaysUs.reserve(std::size_t(kSegments) * 8);
        std::size_t handled = 0;
        // Connected after the engine: runs once the engine has applied the frame.
        QObject::connect(
            rig.socket().get(), &WebSocketService::messageReceived, [&](const RealtimeMessage&) {
                benchmark::DoNotOptimize(rig.engine->captionReducer().rows().size());
                delaysUs.push_back(
                    std::chrono::duration<double, std::micro>(EngineClock::now() - *arrived)
                        .count());
                ++handled;
            });

        malloc_trim(0);
        const double memoryBefore = residentMegabytes();
        const double cpuBefore = audiobench::processCpuSeconds();
        const int connection = rig.realtime().connectionCount() - 1;
        for (int segment = 0; segment < kSegments; ++segment) {
            for (const auto& [type, data] : segmentFrames(segment)) {
                const std::size_t before = handled;
                rig.realtime().sendMessage(connection, type, data);
                while (handled == before) {
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                }
            }
        }
        // The checkpoints of the last frames reach the store too.
        audiobench::pumpUntil(
            [&] { return rig.storedSessions().front().segments == kSegments * 2; });
        const double cpu = audiobench::processCpuSeconds() - cpuBefore;
        const double memoryAfter = residentMegabytes();
        // Freed heap the allocator still holds is not the session's: measured apart.
        malloc_trim(0);
        const double memoryTrimmed = residentMegabytes();

        std::sort(delaysUs.begin(), delaysUs.end());
        state.counters["frames"] = double(delaysUs.size());
        state.counters["cpu_ms_per_session_min"] = 1000.0 * cpu / kSessionMinutes;
        state.counters["cpu_pct_of_core"] = 100.0 * cpu / (kSessionMinutes * 60.0);
        state.counters["delay_median_us"] = delaysUs[delaysUs.size() / 2];
        state.counters["delay_p99_us"] = delaysUs[delaysUs.size() * 99 / 100];
        state.counters["rss_end_mb"] = memoryAfter;
        state.counters["rss_growth_mb"] = memoryAfter - memoryBefore;
        state.counters["rss_growth_trimmed_mb"] = memoryTrimmed - memoryBefore;
    }
}

} // namespace

BENCHMARK(BM_ThreeHourSession)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
