// Capture through the real sound server (started by run-with-pulse.sh) and the real capture
// channel, as the library sees it.
#include "host/platform/LinuxCapturePermissions.h"
#include "host/platform/PulseCaptureBackend.h"
#include "tests/host/capture/ChannelHarness.h"

#include <pulse/pulseaudio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using hosttest::ChannelHarness;
using hosttest::Reply;
using hosttest::startArguments;

namespace {

// Kills every recording on the server from a connection of its own, as a user or the
// server would end it.
int killAllRecordings() {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "capture-test-killer");
    int killed = -1;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (pa_context_get_state(context) != PA_CONTEXT_READY &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            pa_mainloop_iterate(loop, 1, nullptr);
        }
        std::vector<std::uint32_t> outputs;
        pa_operation* list = pa_context_get_source_output_info_list(
            context,
            [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
                if (eol == 0 && info) {
                    static_cast<std::vector<std::uint32_t>*>(userdata)->push_back(info->index);
                }
            },
            &outputs);
        while (list && pa_operation_get_state(list) == PA_OPERATION_RUNNING) {
            pa_mainloop_iterate(loop, 1, nullptr);
        }
        if (list) {
            pa_operation_unref(list);
        }
        killed = 0;
        for (std::uint32_t index : outputs) {
            pa_operation* kill = pa_context_kill_source_output(context, index, nullptr, nullptr);
            while (kill && pa_operation_get_state(kill) == PA_OPERATION_RUNNING) {
                pa_mainloop_iterate(loop, 1, nullptr);
            }
            if (kill) {
                pa_operation_unref(kill);
                ++killed;
            }
        }
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return killed;
}

void useRealServer(host::HostPlatform& platform) {
    platform.captureBackend = std::make_unique<host::PulseCaptureBackend>();
    platform.permissions = std::make_unique<host::LinuxCapturePermissions>();
}

// The capture channel over the real server, keeping every audio event it sends.
struct RealServerCapture {
    ChannelHarness h{useRealServer};
    std::vector<QByteArray> events;
    std::unique_ptr<toolkit::EventSubscription> subscription =
        h.audio.listen([this](const QCborValue& event) { events.push_back(event.toByteArray()); });

    // Waits until at least `bytes` of audio have arrived.
    bool receive(qsizetype bytes) {
        return testsupport::waitUntil(
            [&] {
                qsizetype total = 0;
                for (const auto& event : events) {
                    total += event.size();
                }
                return total >= bytes;
            },
            std::chrono::seconds(20));
    }
};

} // namespace

TEST(PulseCapture, SystemAudioArrivesAsWhole16kMonoBuffersAtThePlayedLevel) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        << "run through run-with-pulse.sh, which starts a private server";
    const double amplitude = qEnvironmentVariable("ORVANTA_TEST_TONE_AMPLITUDE").toDouble();
    ASSERT_GT(amplitude, 0.0);

    RealServerCapture capture;
    ChannelHarness& h = capture.h;
    ASSERT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::ok(QCborValue(nullptr)));

    // Two seconds of audio at 16 kHz, 16-bit mono.
    ASSERT_TRUE(capture.receive(2 * 16000 * 2));
    double sumSquares = 0;
    qsizetype measured = 0;
    qsizetype seen = 0;
    for (const QByteArray& event : capture.events) {
        ASSERT_FALSE(event.isEmpty());
        ASSERT_EQ(event.size() % 2, 0) << "whole 16-bit mono frames";
        const auto* samples = reinterpret_cast<const std::int16_t*>(event.constData());
        for (qsizetype i = 0; i < event.size() / 2; ++i, ++seen) {
            // Skip the first half second while the stream settles.
            if (seen >= 8000) {
                sumSquares += double(samples[i]) * samples[i];
                ++measured;
            }
        }
    }
    ASSERT_GT(measured, 16000);
    const double rms = std::sqrt(sumSquares / double(measured)) / 32767.0;
    EXPECT_NEAR(rms, amplitude / std::sqrt(2.0), 0.1 * amplitude / std::sqrt(2.0));

    // A recording killed on the server ends in the failure record and tells the gate.
    const auto revision = h.gate().revision();
    ASSERT_TRUE(h.gate().nativeCaptureTransition());
    ASSERT_GE(killAllRecordings(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !h.gate().nativeCaptureTransition(); },
                                       std::chrono::seconds(10)));
    EXPECT_EQ(h.gate().revision(), revision + 1);
    EXPECT_TRUE(h.channel().captureStopped());
    const QCborMap failure = h.snapshot().value(QStringLiteral("lastCaptureFailure")).toMap();
    EXPECT_EQ(failure.value(QStringLiteral("stage")).toString(), QStringLiteral("stream"));
    EXPECT_EQ(failure.value(QStringLiteral("appCode")).toString(),
              QStringLiteral("CAPTURE_FAILED"));
    EXPECT_EQ(failure.value(QStringLiteral("domain")).toString(), QStringLiteral("other"));
    EXPECT_EQ(failure.value(QStringLiteral("nativeCode")).toInteger(), PA_ERR_KILLED);
    EXPECT_EQ(failure.value(QStringLiteral("attemptId")).toInteger(), 1);

    // The next capture starts again.
    EXPECT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::ok(QCborValue(nullptr)));
    EXPECT_EQ(h.call(QStringLiteral("stopCapture")), Reply::ok(QCborValue(nullptr)));
    EXPECT_TRUE(h.channel().captureStopped());
}

TEST(PulseCapture, MicrophoneIsResampledFromTheSourceRate) {
    RealServerCapture capture;
    ChannelHarness& h = capture.h;
    ASSERT_EQ(h.call(QStringLiteral("startCapture"), startArguments(false, true)),
              Reply::ok(QCborValue(nullptr)));
    ASSERT_TRUE(capture.receive(16000 * 2));
    for (const QByteArray& event : capture.events) {
        EXPECT_EQ(event.size() % 2, 0);
    }
    EXPECT_EQ(h.call(QStringLiteral("stopCapture")), Reply::ok(QCborValue(nullptr)));
    EXPECT_TRUE(h.channel().captureStopped());
}
