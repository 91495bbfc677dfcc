// The audio capture client over the real host channels and the real sound server (started
// by run-with-pulse.sh): what reaches the realtime send is whole 200 ms chunks of the sound.
#include "host/platform/LinuxCapturePermissions.h"
#include "host/platform/PulseCaptureBackend.h"
#include "tests/app/services/audio/AudioRig.h"
#include "tests/host/system/TonePlayer.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The tone played into the default sink, and the microphone's hum (run-with-pulse.sh).
constexpr double kSinkHz = 1000;
constexpr double kMicrophoneHz = 2500;

void useRealSoundServer(host::HostPlatform& platform) {
    platform.captureBackend = std::make_unique<host::PulseCaptureBackend>();
    platform.permissions = std::make_unique<host::LinuxCapturePermissions>();
}

// The frequency of a 16 kHz mono 16-bit chunk, from its sign changes.
double dominantHz(const QByteArray& chunk) {
    const auto* samples = reinterpret_cast<const qint16*>(chunk.constData());
    const qsizetype count = chunk.size() / 2;
    int crossings = 0;
    for (qsizetype i = 1; i < count; ++i) {
        crossings += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    }
    return crossings / 2.0 / (double(count) / 16000.0);
}

struct RealServerAudio {
    audiotest::AudioRig rig;
    RealServerAudio()
        : rig(15s, 5s, useRealSoundServer) {}

    // Captures for at least `chunks` whole chunks, then stops.
    void capture(bool systemAudio, std::size_t chunks) {
        rig.start(systemAudio);
        ASSERT_TRUE(testsupport::waitUntil([&] { return rig.frames.size() >= chunks; }, 10s));
        rig.stop();
        ASSERT_TRUE(rig.audio->isCaptureStopConfirmed());
    }
};

} // namespace

TEST(AudioCaptureSystem, SystemAudioAndTheMicrophoneArriveAsWholeChunksOfTheirSound) {
    struct Row {
        const char* name;
        bool systemAudio;
        double hz;
    };
    hosttest::TonePlayer tone("ci_sink", kSinkHz, 0.5);
    ASSERT_TRUE(testsupport::waitUntil([&] { return tone.playing(); }));
    for (const Row& row :
         {Row{"system audio", true, kSinkHz}, Row{"microphone", false, kMicrophoneHz}}) {
        SCOPED_TRACE(row.name);
        RealServerAudio audio;
        audio.capture(row.systemAudio, 6);
        const auto& frames = audio.rig.frames;
        // Every frame but the last (the remainder at the stop) is one whole chunk.
        for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
            ASSERT_EQ(frames[i].size(), AudioService::kChunkSize) << "frame " << i;
        }
        ASSERT_LE(frames.back().size(), AudioService::kChunkSize);
        EXPECT_EQ(frames.back().size() % 2, 0);
        // Skip the first chunk (the stream settling) and judge the next ones.
        for (std::size_t i = 1; i < 5; ++i) {
            EXPECT_NEAR(dominantHz(frames[i]), row.hz, row.hz * 0.1) << "frame " << i;
        }
    }
}
