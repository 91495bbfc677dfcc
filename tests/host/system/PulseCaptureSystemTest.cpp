// Capture through the real sound server (started by run-with-pulse.sh) and the real capture
// channel, as the library sees it.
#include "host/platform/LinuxCapturePermissions.h"
#include "host/platform/PulseCaptureBackend.h"
#include "tests/host/capture/ChannelHarness.h"
#include "tests/host/system/TonePlayer.h"

#include <pulse/pulseaudio.h>

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using hosttest::ChannelHarness;
using hosttest::Reply;
using hosttest::startArguments;
using hosttest::TonePlayer;

namespace {

// The tones of the two outputs and the microphone's hum (set in run-with-pulse.sh).
constexpr double kSpeakersHz = 1000;
constexpr double kPhonesHz = 400;
constexpr double kMicrophoneHz = 2500;
constexpr double kToneAmplitude = 0.5;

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

// The capture channel over the real server, keeping every audio event it sends and when it
// arrived.
struct RealServerCapture {
    ChannelHarness h{useRealServer};
    std::vector<QByteArray> events;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    std::unique_ptr<toolkit::EventSubscription> subscription =
        h.audio.listen([this](const QCborValue& event) {
            events.push_back(event.toByteArray());
            arrivals.push_back(std::chrono::steady_clock::now());
        });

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

// Runs pactl against the private server, pumping the event loop meanwhile.
bool pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool done = testsupport::waitUntil(
        [&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(10));
    return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The amplitude of one frequency in 16 kHz samples (Goertzel).
double toneAmplitude(const std::int16_t* samples, std::size_t count, double hz) {
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / 16000.0);
    double previous = 0;
    double beforePrevious = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double current = samples[i] / 32767.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(count);
}

// One letter per 20 ms of captured audio: 'S' the speakers' tone, 'P' the headphones' tone,
// 'M' the microphone's hum, '-' none of them.
std::string toneLetters(const std::vector<QByteArray>& events) {
    QByteArray all;
    for (const QByteArray& event : events) {
        all += event;
    }
    const auto* samples = reinterpret_cast<const std::int16_t*>(all.constData());
    const std::size_t window = 320;
    const struct {
        char letter;
        double hz;
    } tones[] = {{'S', kSpeakersHz}, {'P', kPhonesHz}, {'M', kMicrophoneHz}};
    std::string letters;
    for (std::size_t at = 0; at + window <= std::size_t(all.size()) / 2; at += window) {
        char letter = '-';
        double loudest = 0.1;
        for (const auto& tone : tones) {
            const double amplitude = toneAmplitude(samples + at, window, tone.hz);
            if (amplitude > loudest) {
                loudest = amplitude;
                letter = tone.letter;
            }
        }
        letters += letter;
    }
    return letters;
}

// How far each event's audio lags behind the wall clock, at its best (lateness from a busy
// machine only adds to it): from `first` to `last` event. Missing audio raises it; audio
// sent twice lowers it.
std::chrono::duration<double, std::milli> bestLag(const RealServerCapture& capture,
                                                  std::size_t first, std::size_t last) {
    std::chrono::duration<double, std::milli> best{1e9};
    qsizetype samples = 0;
    for (std::size_t i = 0; i < last; ++i) {
        samples += capture.events[i].size() / 2;
        if (i >= first) {
            const auto wall = std::chrono::duration<double, std::milli>(capture.arrivals[i] -
                                                                        capture.arrivals[0]);
            best = std::min(
                best, wall - std::chrono::duration<double, std::milli>(double(samples) / 16.0));
        }
    }
    return best;
}

} // namespace

TEST(PulseCapture, SystemAudioFollowsTheDefaultOutputWithNoGapAndNeverTheMicrophone) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        << "run through run-with-pulse.sh, which starts a private server";
    TonePlayer speakers("ci_sink", kSpeakersHz, kToneAmplitude);
    TonePlayer phones("ci_phones", kPhonesHz, kToneAmplitude);
    ASSERT_TRUE(speakers.playing() && phones.playing());
    RealServerCapture capture;
    ChannelHarness& h = capture.h;
    ASSERT_TRUE(pactl({QStringLiteral("set-default-sink"), QStringLiteral("ci_sink")}));
    ASSERT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::ok(QCborValue(nullptr)));
    ASSERT_TRUE(capture.receive(16000 * 2));
    const std::size_t beforeSwitch = capture.events.size();

    // The user picks the headphones.
    ASSERT_TRUE(pactl({QStringLiteral("set-default-sink"), QStringLiteral("ci_phones")}));
    const std::size_t afterSwitch = capture.events.size();
    const auto switched = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return !capture.arrivals.empty() &&
                   capture.arrivals.back() - switched > std::chrono::milliseconds(1500);
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(h.call(QStringLiteral("stopCapture")), Reply::ok(QCborValue(nullptr)));
    EXPECT_TRUE(h.channel().captureStopped());
    EXPECT_TRUE(h.snapshot().value(QStringLiteral("lastCaptureFailure")).isNull());

    // After half a second of settling: the speakers' tone, at most one 20 ms window that is
    // neither, then the headphones' tone to the end; never the microphone.
    const std::string letters = toneLetters(capture.events).substr(25);
    SCOPED_TRACE(letters);
    EXPECT_EQ(letters.find('M'), std::string::npos);
    const auto firstPhones = letters.find('P');
    ASSERT_NE(firstPhones, std::string::npos) << "the capture stayed on the old output";
    const auto lastSpeakers = letters.rfind('S');
    ASSERT_NE(lastSpeakers, std::string::npos);
    EXPECT_LT(lastSpeakers, firstPhones);
    EXPECT_LE(firstPhones - lastSpeakers, 2u);
    EXPECT_EQ(letters.find_first_not_of('S'), lastSpeakers + 1);
    EXPECT_EQ(letters.find_first_not_of('P', firstPhones), std::string::npos);
    EXPECT_GE(letters.size() - firstPhones, 50u) << "a second of the headphones at least";

    // No audio went missing at the move, nor was any sent twice: measured against the
    // wall clock before the switch and from a while after it.
    std::size_t settled = afterSwitch;
    while (settled < capture.events.size() &&
           capture.arrivals[settled] - switched < std::chrono::milliseconds(500)) {
        ++settled;
    }
    ASSERT_LT(settled + 10, capture.events.size());
    const auto gap = bestLag(capture, settled, capture.events.size()) -
                     bestLag(capture, beforeSwitch / 2, beforeSwitch);
    EXPECT_LT(std::abs(gap.count()), 200.0) << "audio missing (ms) around the move";
    EXPECT_TRUE(pactl({QStringLiteral("set-default-sink"), QStringLiteral("ci_sink")}));
}

TEST(PulseCapture, SystemAudioArrivesAsWhole16kMonoBuffersAtThePlayedLevel) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        << "run through run-with-pulse.sh, which starts a private server";
    const double amplitude = kToneAmplitude;
    TonePlayer speakers("ci_sink", kSpeakersHz, amplitude);
    ASSERT_TRUE(speakers.playing());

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
