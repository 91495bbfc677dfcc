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
#include <optional>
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
constexpr double kPluggedHz = 700;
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

    // Notes that the output changes now and waits until `after` of audio has come since.
    bool receiveAcrossChange(std::chrono::milliseconds after) {
        changeAt = events.size();
        changedAt = std::chrono::steady_clock::now();
        return testsupport::waitUntil(
            [&] { return !arrivals.empty() && arrivals.back() - changedAt > after; },
            std::chrono::seconds(20));
    }

    // Audio missing (positive) or sent twice (negative) across the change, in ms: how far
    // the audio lags behind the wall clock before the change and from half a second after.
    double missingAcrossChange() const;

    std::size_t changeAt = 0;
    std::chrono::steady_clock::time_point changedAt;
};

// Runs pactl against the private server, pumping the event loop meanwhile; its output, or
// none when it failed.
std::optional<QString> pactl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool done = testsupport::waitUntil(
        [&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(10));
    if (!done || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool setDefaultSink(const char* sink) {
    return pactl({QStringLiteral("set-default-sink"), QString::fromUtf8(sink)}).has_value();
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
// 'U' the tone of a plugged-in output, 'M' the microphone's hum, '-' none of them.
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
    } tones[] = {{'S', kSpeakersHz}, {'P', kPhonesHz}, {'U', kPluggedHz}, {'M', kMicrophoneHz}};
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
double bestLag(const RealServerCapture& capture, std::size_t first, std::size_t last) {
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
    return best.count();
}

double RealServerCapture::missingAcrossChange() const {
    std::size_t settled = changeAt;
    while (settled < events.size() &&
           arrivals[settled] - changedAt < std::chrono::milliseconds(500)) {
        ++settled;
    }
    return bestLag(*this, settled, events.size()) - bestLag(*this, changeAt / 2, changeAt);
}

// After half a second of settling: `before` (one letter), then one other tone to the end,
// which it answers; never the microphone. A window of none ('-') is a hiccup of the test's
// own tone players on a busy machine: allowed now and then, while the gap itself is
// measured against the wall clock.
char expectOneMove(const std::string& captured, char before) {
    const std::string letters = captured.substr(std::min<std::size_t>(25, captured.size()));
    SCOPED_TRACE(letters);
    EXPECT_EQ(letters.find('M'), std::string::npos) << "the microphone was recorded";
    const std::string quietOr = std::string("-") + before;
    const auto firstAfter = letters.find_first_not_of(quietOr);
    if (firstAfter == std::string::npos) {
        ADD_FAILURE() << "the capture stayed on the old output";
        return '-';
    }
    const char after = letters[firstAfter];
    EXPECT_NE(letters.find(before), std::string::npos);
    EXPECT_EQ(letters.find_first_not_of(std::string("-") + after, firstAfter), std::string::npos);
    EXPECT_LE(std::count(letters.begin(), letters.end(), '-'), std::ssize(letters) / 10);
    EXPECT_GE(letters.size() - firstAfter, 50u) << "a second of the new output at least";
    return after;
}

} // namespace

TEST(PulseCapture, SystemAudioFollowsTheDefaultOutputWithNoGapAndNeverTheMicrophone) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        << "run through run-with-pulse.sh, which starts a private server";
    TonePlayer speakers("ci_sink", kSpeakersHz, kToneAmplitude);
    TonePlayer phones("ci_phones", kPhonesHz, kToneAmplitude);
    ASSERT_TRUE(speakers.playing() && phones.playing());
    ASSERT_TRUE(setDefaultSink("ci_sink"));
    RealServerCapture capture;
    ChannelHarness& h = capture.h;
    ASSERT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::ok(QCborValue(nullptr)));
    ASSERT_TRUE(capture.receive(16000 * 2));

    // The user picks the headphones.
    ASSERT_TRUE(setDefaultSink("ci_phones"));
    ASSERT_TRUE(capture.receiveAcrossChange(std::chrono::milliseconds(1500)));
    EXPECT_FALSE(h.channel().captureStopped());
    EXPECT_EQ(h.call(QStringLiteral("stopCapture")), Reply::ok(QCborValue(nullptr)));
    EXPECT_TRUE(h.channel().captureStopped());
    EXPECT_TRUE(h.snapshot().value(QStringLiteral("lastCaptureFailure")).isNull());

    EXPECT_EQ(expectOneMove(toneLetters(capture.events), 'S'), 'P');
    const double missing = capture.missingAcrossChange();
    ::testing::Test::RecordProperty("missingAcrossChangeMs", std::to_string(missing));
    EXPECT_LT(std::abs(missing), 200.0) << "audio missing (ms) across the move";
    EXPECT_TRUE(setDefaultSink("ci_sink"));
}

TEST(PulseCapture, AnUnpluggedOutputIsFollowedToTheOutputThatTakesItsPlace) {
    TonePlayer speakers("ci_sink", kSpeakersHz, kToneAmplitude);
    TonePlayer phones("ci_phones", kPhonesHz, kToneAmplitude);
    const std::optional<QString> module =
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
               QStringLiteral("sink_name=ci_plugged"), QStringLiteral("rate=48000"),
               QStringLiteral("channels=2")});
    ASSERT_TRUE(module);
    RealServerCapture capture;
    ChannelHarness& h = capture.h;
    {
        TonePlayer plugged("ci_plugged", kPluggedHz, kToneAmplitude);
        ASSERT_TRUE(speakers.playing() && phones.playing() && plugged.playing());
        ASSERT_TRUE(setDefaultSink("ci_plugged"));
        ASSERT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
                  Reply::ok(QCborValue(nullptr)));
        ASSERT_TRUE(capture.receive(16000 * 2));

        // Unplugged: the output and its monitor go, and the server picks another default.
        ASSERT_TRUE(pactl({QStringLiteral("unload-module"), *module}));
        ASSERT_TRUE(capture.receiveAcrossChange(std::chrono::milliseconds(1500)));
    }
    EXPECT_FALSE(h.channel().captureStopped());
    EXPECT_TRUE(h.snapshot().value(QStringLiteral("lastCaptureFailure")).isNull());
    EXPECT_EQ(h.call(QStringLiteral("stopCapture")), Reply::ok(QCborValue(nullptr)));

    const char after = expectOneMove(toneLetters(capture.events), 'U');
    EXPECT_TRUE(after == 'S' || after == 'P') << after;
    const double missing = capture.missingAcrossChange();
    ::testing::Test::RecordProperty("missingAcrossChangeMs", std::to_string(missing));
    EXPECT_LT(std::abs(missing), 200.0) << "audio missing (ms) across the move";
    EXPECT_TRUE(setDefaultSink("ci_sink"));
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
