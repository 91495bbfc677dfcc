/*
 * Runs the capture engine against a scripted backend and permission fake, and checks its outcomes
 * from the outside: what a start or stop throws, which failures it reports, which streams it lets
 * go and which audio bytes it hands on. Every test builds an EngineFixture, whose callbacks gather
 * reports, stop calls and audio pieces while the test plays the server by emitting blocks, killing
 * streams or holding back starts and stops. Results that cross threads are awaited before they are
 * checked. The later tests use sound levels as labels, so that the delivered bytes show which
 * recording each 10 ms came from and whether any of it was lost, repeated or swapped.
 */
#include "host/ScreenCaptureManager.h"
#include "host/AudioSampleConverter.h"
#include "tests/host/fakes/FakeCaptureBackend.h"
#include "tests/host/fakes/FakeCapturePermissions.h"
#include "tests/support/CoroTest.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

using host::NativeError;
using host::ScreenCaptureManager;
using CaptureError = host::ScreenCaptureManager::CaptureError;
using hosttest::FakeCaptureBackend;
using hosttest::FakeCapturePermissions;
using hosttest::kKilled;

namespace {

// One call of onNativeFailure, copied out of the callback so that a test can still compare it
// after the error object has gone.
struct Report {
    QString stage;
    QString code;
    qint64 nativeCode;
};

// Ties one engine to its own fakes and records everything it calls back with. The engine is built
// with the backend and the permissions, so both are declared before it: members are built in order
// of declaration and destroyed in reverse, so the fakes exist for the engine's whole life.
struct EngineFixture {
    FakeCaptureBackend backend;
    FakeCapturePermissions permissions;
    ScreenCaptureManager engine;
    std::vector<Report> reports;
    int stoppedCalls = 0;
    std::vector<QByteArray> chunks;
    // Starts true and can only fall to false: one piece delivered on another thread is remembered,
    // however many correct ones follow.
    bool chunksOnMainThread = true;

    // A test that sets no time limits gets the engine's defaults. The callbacks are installed
    // here, before a start can happen, so failures of the very first start are recorded too.
    explicit EngineFixture(ScreenCaptureManager::Timeouts timeouts = {})
        : engine(backend, permissions, timeouts) {
        engine.onNativeFailure = [this](const QString& stage, const QString& code,
                                        const NativeError& error) {
            reports.push_back({stage, code, error.code()});
        };
        engine.onNativeStopped = [this] { ++stoppedCalls; };
        engine.setAudioSampleHandler([this](const QByteArray& pcm) {
            chunksOnMainThread = chunksOnMainThread && QThread::currentThread() == qApp->thread();
            chunks.push_back(pcm);
        });
    }

    // The start's outcome: none on success, else the engine's failure case.
    std::optional<CaptureError> start(ScreenCaptureManager::CaptureConfiguration configuration) {
        // Only the engine's own failure type becomes a value. Any other exception leaves this
        // helper and fails the test, so an unexpected error cannot pass for one of the expected
        // cases.
        try {
            testsupport::runCoro(engine.startCapture(configuration));
            return std::nullopt;
        } catch (const ScreenCaptureManager::CaptureFailure& failure) {
            return failure.error();
        }
    }
    // The stop's outcome: none on success, else the code of the native error it threw, so a test
    // can compare it with a server code or with ETIMEDOUT.
    std::optional<qint64> stop() {
        try {
            testsupport::runCoro(engine.stopCapture());
            return std::nullopt;
        } catch (const NativeError& error) {
            return error.code();
        }
    }
};

// Exactly one source flag is set in each of these two: the first records system audio, the second
// the microphone. Both ask for 16 kHz mono, which as 16-bit samples is 32,000 bytes a second; the
// piece sizes in the tests follow from that.
const ScreenCaptureManager::CaptureConfiguration kSystem{true, false, 16000, 1};
const ScreenCaptureManager::CaptureConfiguration kMicrophone{false, true, 16000, 1};

} // namespace

// Each row is one way for a start to fail. The configuration rows are refused without any scripted
// fault; the others first break one thing in the fakes. The checks then follow the same path for
// all rows: the thrown case, the report if one is due, whether the engine still holds something,
// and the stop that clears it.
TEST(ScreenCaptureManager, StartFailuresMapToTheirCaseReportAndWhatStaysHeld) {
    using Setup = std::function<void(EngineFixture&)>;
    const struct {
        const char* name;
        ScreenCaptureManager::CaptureConfiguration configuration;
        Setup setup;
        CaptureError error;
        // Empty means that no report at all may arrive. Only errors of the server while
        // enumerating, creating or starting are reported; a refused permission, a missing device
        // or a failed microphone query reaches the caller through the thrown case alone.
        std::optional<QString> reportStage;
        QString reportCode;
        // False only in the two rows where a stream was made but its start failed: the engine goes
        // on holding that stream until it is stopped, so it does not count as stopped yet.
        bool stoppedAfter;
    } rows[] = {
        {"neither flag",
         {false, false, 16000, 1},
         {},
         CaptureError::unsupportedConfiguration,
         {},
         {},
         true},
        {"rate too low",
         {true, false, 7999, 1},
         {},
         CaptureError::unsupportedConfiguration,
         {},
         {},
         true},
        {"rate too high",
         {false, true, 192001, 1},
         {},
         CaptureError::unsupportedConfiguration,
         {},
         {},
         true},
        {"no channels",
         {true, false, 16000, 0},
         {},
         CaptureError::unsupportedConfiguration,
         {},
         {},
         true},
        {"too many channels",
         {true, false, 16000, 9},
         {},
         CaptureError::unsupportedConfiguration,
         {},
         {},
         true},
        {"server unreachable", kSystem,
         [](EngineFixture& f) { f.backend.enumerateError = kKilled; },
         CaptureError::configurationFailed, QStringLiteral("enumeration"),
         QStringLiteral("CONFIGURATION_FAILED"), true},
        {"no output",
         kSystem,
         [](EngineFixture& f) { f.backend.outputs.clear(); },
         CaptureError::noDisplayFound,
         {},
         {},
         true},
        {"format refused", kSystem, [](EngineFixture& f) { f.backend.createError = kKilled; },
         CaptureError::configurationFailed, QStringLiteral("create"),
         QStringLiteral("CONFIGURATION_FAILED"), true},
        {"no stream",
         kSystem,
         [](EngineFixture& f) { f.backend.createReturnsNull = true; },
         CaptureError::streamCreationFailed,
         {},
         {},
         true},
        {"stream start fails", kSystem, [](EngineFixture& f) { f.backend.startError = kKilled; },
         CaptureError::streamStartFailed, QStringLiteral("start"),
         QStringLiteral("STREAM_START_FAILED"), false},
        {"microphone denied",
         kMicrophone,
         [](EngineFixture& f) { f.permissions.status = host::MicrophoneAuthorization::denied; },
         CaptureError::microphonePermissionDenied,
         {},
         {},
         true},
        {"microphone refused when asked",
         kMicrophone,
         [](EngineFixture& f) {
             // An undecided permission makes the engine ask, and the scripted answer is no. The
             // caller gets the same case as for a permission denied earlier.
             f.permissions.status = host::MicrophoneAuthorization::notDetermined;
             f.permissions.microphoneRequestAnswer = false;
         },
         CaptureError::microphonePermissionDenied,
         {},
         {},
         true},
        {"no microphone",
         kMicrophone,
         [](EngineFixture& f) { f.backend.input.reset(); },
         CaptureError::microphoneConfigurationFailed,
         {},
         {},
         true},
        {"default source is a monitor",
         kMicrophone,
         [](EngineFixture& f) { f.backend.input->isMonitor = true; },
         CaptureError::microphoneConfigurationFailed,
         {},
         {},
         true},
        {"microphone query fails",
         kMicrophone,
         [](EngineFixture& f) { f.backend.inputError = kKilled; },
         CaptureError::microphoneConfigurationFailed,
         {},
         {},
         true},
        {"microphone start fails", kMicrophone,
         [](EngineFixture& f) { f.backend.startError = kKilled; },
         CaptureError::microphoneStartFailed, QStringLiteral("start"),
         QStringLiteral("START_FAILED"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineFixture f;
        // Rows that need no fault leave the setup empty, and calling an empty std::function would
        // throw.
        if (row.setup) {
            row.setup(f);
        }
        EXPECT_EQ(f.start(row.configuration), row.error);
        if (row.reportStage) {
            // An assertion, not an expectation, because the lines below index the first report and
            // must not run on an empty list.
            ASSERT_EQ(f.reports.size(), 1u);
            EXPECT_EQ(f.reports[0].stage, *row.reportStage);
            EXPECT_EQ(f.reports[0].code, row.reportCode);
            // The native code of kKilled, which every row with a report scripts as its fault. It
            // shows that the server's own error passes through unchanged beside the engine's text
            // code.
            EXPECT_EQ(f.reports[0].nativeCode, 12);
        } else {
            EXPECT_TRUE(f.reports.empty());
        }
        EXPECT_EQ(f.engine.isCaptureStopped(), row.stoppedAfter);
        // The stop that follows every failed start leaves nothing held.
        EXPECT_EQ(f.stop(), std::nullopt);
        EXPECT_TRUE(f.engine.isCaptureStopped());
        // Runs zero times in rows that fail before a stream is made. A stream that was made must
        // have been either released or asked to stop.
        for (const auto& stream : f.backend.streams) {
            EXPECT_TRUE(stream->released() || stream->stopCalls() > 0);
        }
        // The stop callback is for captures that end by themselves; neither a failed start nor the
        // stop after it may call it.
        EXPECT_EQ(f.stoppedCalls, 0);
    }
}

TEST(ScreenCaptureManager, SystemAudioRecordsTheMonitorAndDeliversOnTheMainThreadInOrder) {
    EngineFixture f;
    ASSERT_EQ(f.start(kSystem), std::nullopt);
    auto stream = f.backend.lastStream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->request().source, QStringLiteral("null_sink.monitor"));
    EXPECT_EQ(stream->request().sampleRate, 16000);
    EXPECT_EQ(stream->request().channels, 1u);
    EXPECT_FALSE(f.engine.isCaptureStopped());

    // 45 blocks of 10 ms: two whole pieces of 200 ms cross while capture runs, the last
    // 50 ms only when it stops, after them. After each block the engine tells the stream
    // how much audio its piece still awaits.
    std::vector<std::chrono::microseconds> awaited;
    // Blocks are emitted from a thread of their own, so the check on the delivery thread means
    // something: the engine has to carry the pieces over to the main thread itself.
    std::thread audioThread([stream, &awaited] {
        for (int i = 0; i < 45; ++i) {
            // Each block has its own level, 0.00 up to 0.44, so a lost, repeated or swapped block
            // shows in the joined bytes.
            const float value = float(i) / 100.0f;
            std::vector<float> samples(160, value);
            awaited.push_back(
                stream->emitBlock({host::StreamFormat::float32(16000, 1), 160,
                                   QByteArray(reinterpret_cast<const char*>(samples.data()),
                                              qsizetype(samples.size() * 4))}));
        }
    });
    // The vector is filled on the other thread without a lock, so it may be read only after this
    // join.
    audioThread.join();
    ASSERT_EQ(awaited.size(), 45u);
    // The first block fills 10 ms of a 200 ms piece, which leaves 190. The twentieth completes the
    // piece, so the wait is a full 200 again. The last block is the fifth of the third piece, 50
    // ms in, which leaves 150.
    EXPECT_EQ(awaited[0], std::chrono::milliseconds(190));
    EXPECT_EQ(awaited[19], std::chrono::milliseconds(200)) << "a piece just went";
    EXPECT_EQ(awaited[44], std::chrono::milliseconds(150));
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.chunks.size() == 2; }));
    EXPECT_EQ(f.stop(), std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.chunks.size() == 3; }));
    EXPECT_TRUE(f.chunksOnMainThread);
    // 200 ms at 16 kHz are 3200 samples of two bytes, 6400 bytes. The 45 blocks make two such
    // pieces of 20 blocks and leave five blocks of 320 bytes, the 1600 checked for the last piece.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(f.chunks[i].size(), 6400) << "piece " << i;
    }
    EXPECT_EQ(f.chunks[2].size(), 1600) << "the last partial piece, on stop";
    QByteArray all;
    for (const QByteArray& chunk : f.chunks) {
        all += chunk;
    }
    ASSERT_EQ(all.size(), 45 * 320);
    // Looks at the first and the last sample of every block, at byte 0 and byte 318 of its 320.
    // With both ends checked, a shift by a single sample is noticed as well.
    for (int i = 0; i < 45; ++i) {
        const auto expected = host::AudioSampleConverter::toInt16(float(i) / 100.0f);
        std::int16_t first = 0;
        std::int16_t last = 0;
        std::memcpy(&first, all.constData() + i * 320, 2);
        std::memcpy(&last, all.constData() + i * 320 + 318, 2);
        EXPECT_EQ(first, expected) << "block " << i;
        EXPECT_EQ(last, expected) << "block " << i;
    }
    EXPECT_TRUE(f.engine.isCaptureStopped());
    EXPECT_EQ(f.stoppedCalls, 0) << "a requested stop does not call the stop callback";
}

TEST(ScreenCaptureManager, MicrophoneRecordsTheSourceNativelyAndResamples) {
    EngineFixture f;
    f.backend.input = host::CaptureInput{QStringLiteral("usb_mic"), 48000, 2, false};
    ASSERT_EQ(f.start(kMicrophone), std::nullopt);
    auto stream = f.backend.lastStream();
    EXPECT_EQ(stream->request().source, QStringLiteral("usb_mic"));
    // The stream is opened with the source's own 48 kHz and two channels, not the 16 kHz mono of
    // the configuration; the engine converts afterwards.
    EXPECT_EQ(stream->request().sampleRate, 48000);
    EXPECT_EQ(stream->request().channels, 2u);
    // 4800 frames of two interleaved channels, 100 ms at 48 kHz. Ten such blocks are one second,
    // which would be exactly five pieces if the resampler held nothing back; its delay leaves four
    // whole pieces and a shorter fifth.
    std::vector<float> stereo(2 * 4800, 0.25f);
    // Overwritten by each block, so after the join it holds the answer to the last one. The check
    // below rounds up to whole microseconds: two missing bytes take 62.5 and count as 63. It also
    // needs the stop to add nothing to the piece gathered so far.
    std::chrono::microseconds awaited{};
    std::thread audioThread([&] {
        for (int i = 0; i < 10; ++i) {
            awaited = stream->emitBlock({host::StreamFormat::float32(48000, 2), 4800,
                                         QByteArray(reinterpret_cast<const char*>(stereo.data()),
                                                    qsizetype(stereo.size() * 4))});
        }
    });
    audioThread.join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.chunks.size() == 4; }));
    EXPECT_EQ(f.stop(), std::nullopt);
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.chunks.size() == 5; }));
    qsizetype bytes = 0;
    for (const auto& chunk : f.chunks) {
        bytes += chunk.size();
    }
    for (std::size_t i = 0; i + 1 < f.chunks.size(); ++i) {
        EXPECT_EQ(f.chunks[i].size(), 6400) << "piece " << i;
    }
    EXPECT_GT(f.chunks.back().size(), 0);
    EXPECT_LT(f.chunks.back().size(), 6400);
    // What the resampled piece lacked when the last block came, at 32,000 bytes a second.
    EXPECT_EQ(awaited.count(), ((6400 - f.chunks.back().size()) * 1'000'000 + 31999) / 32000);
    EXPECT_NEAR(double(bytes) / 2, 16000.0, 400.0)
        << "one second at 16 kHz mono, less the filter delay";
    EXPECT_TRUE(stream->released());
    EXPECT_TRUE(f.engine.isCaptureStopped());
}

// The stop is held open, the stream dies meanwhile, and then the stop completes. The death ends
// the capture with one report and one stop callback; the late answer must neither repeat them nor
// make the waiting stop fail.
TEST(ScreenCaptureManager, StreamDeathDuringAPendingStopEndsCaptureOnce) {
    EngineFixture f;
    ASSERT_EQ(f.start(kSystem), std::nullopt);
    auto stream = f.backend.lastStream();
    f.backend.latchStops = true;
    // The stop runs as a future here because the fixture's stop() would wait for an answer that
    // this test gives only later.
    auto stopping = toolkit::SharedFuture<void>::fromTask(f.engine.stopCapture());
    ASSERT_TRUE(testsupport::waitUntil([&] { return stream->stopPending(); }));

    std::thread([stream] { stream->kill(kKilled); }).join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.stoppedCalls == 1; }));
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].stage, QStringLiteral("stream"));
    EXPECT_EQ(f.reports[0].code, QStringLiteral("CAPTURE_FAILED"));
    EXPECT_TRUE(f.engine.isCaptureStopped());

    stream->completeStop();
    testsupport::runFuture(stopping);
    EXPECT_EQ(f.stoppedCalls, 1);
    EXPECT_EQ(f.reports.size(), 1u);
}

TEST(ScreenCaptureManager, DeathOfAStreamNoLongerHeldIsReportedButKeepsTheHeldOne) {
    EngineFixture f;
    ASSERT_EQ(f.start(kSystem), std::nullopt);
    // Taken before the second start, since lastStream() gives the newer stream afterwards.
    auto old = f.backend.lastStream();
    ASSERT_EQ(f.stop(), std::nullopt);
    ASSERT_EQ(f.start(kSystem), std::nullopt);
    old->kill(kKilled);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !f.reports.empty(); }));
    EXPECT_EQ(f.reports[0].stage, QStringLiteral("stream"));
    // The engine has to compare the dead stream with the one it holds: ending capture on any death
    // would cut off the second recording here.
    EXPECT_FALSE(f.engine.isCaptureStopped());
    EXPECT_EQ(f.stoppedCalls, 0);
}

TEST(ScreenCaptureManager, AFailedStopDoesNotHoldCaptureForTheRestOfTheRun) {
    EngineFixture f;
    ASSERT_EQ(f.start(kSystem), std::nullopt);
    auto stream = f.backend.lastStream();
    // Far more failures than this test has stops, so the second stop cannot succeed by having used
    // them up.
    f.backend.stopFailures = 100;
    EXPECT_EQ(f.stop(), 3) << "the server's error reaches the caller";
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].stage, QStringLiteral("stop"));
    EXPECT_EQ(f.reports[0].code, QStringLiteral("STOP_FAILED"));
    // After the failed stop the stream is still held. Only the next stop drops it, whatever the
    // server answers, and a new start then works.
    EXPECT_FALSE(f.engine.isCaptureStopped());

    EXPECT_EQ(f.stop(), std::nullopt) << "the next stop lets go of the stream";
    EXPECT_TRUE(stream->released());
    EXPECT_TRUE(f.engine.isCaptureStopped());
    EXPECT_EQ(f.start(kSystem), std::nullopt);
}

TEST(ScreenCaptureManager, AStopThatNeverAnswersTimesOut) {
    EngineFixture f(ScreenCaptureManager::Timeouts{std::chrono::milliseconds(5000),
                                                   std::chrono::milliseconds(50)});
    ASSERT_EQ(f.start(kSystem), std::nullopt);
    // The fake keeps every stop pending and the test completes none, so only the engine's own time
    // limit can end the wait. The second stop succeeds with the latch still on, which means that
    // it lets go without needing an answer.
    f.backend.latchStops = true;
    EXPECT_EQ(f.stop(), ETIMEDOUT);
    EXPECT_EQ(f.reports.back().code, QStringLiteral("STOP_FAILED"));
    EXPECT_EQ(f.stop(), std::nullopt);
    EXPECT_TRUE(f.engine.isCaptureStopped());
}

namespace {

const host::CaptureOutput kHeadphones{QStringLiteral("Headphones"),
                                      QStringLiteral("headphones.monitor")};

// 200 ms of mono 16 kHz float audio at one level: one whole piece.
host::SampleBlock levelBlock(float level) {
    std::vector<float> samples(3200, level);
    // QByteArray copies the samples it is given here, so the block stays valid after the local
    // vector is destroyed.
    return {host::StreamFormat::float32(16000, 1), 3200,
            QByteArray(reinterpret_cast<const char*>(samples.data()),
                       qsizetype(samples.size() * sizeof(float)))};
}

// One block of 10 ms stretches of mono 16 kHz float audio, each at its own level.
host::SampleBlock stretchesBlock(const std::vector<float>& levels) {
    std::vector<float> samples;
    for (const float level : levels) {
        samples.insert(samples.end(), 160, level);
    }
    return {host::StreamFormat::float32(16000, 1), std::int64_t(samples.size()),
            QByteArray(reinterpret_cast<const char*>(samples.data()),
                       qsizetype(samples.size() * sizeof(float)))};
}

// The level of every 10 ms of the delivered audio, joined, by its first sample.
std::vector<std::int16_t> stretchLevels(const std::vector<QByteArray>& chunks) {
    QByteArray all;
    for (const QByteArray& chunk : chunks) {
        all += chunk;
    }
    std::vector<std::int16_t> levels;
    // 320 bytes are 160 samples of 16 bits, or 10 ms. This works only while every stretch before
    // the current one was delivered whole; a partial one would shift all later reads.
    for (qsizetype at = 0; at < all.size(); at += 320) {
        std::int16_t first = 0;
        std::memcpy(&first, all.constData() + at, sizeof(first));
        levels.push_back(first);
    }
    return levels;
}

// Stretch `index` of a recording whose stretches count up from `base`.
float stretchLevel(float base, int index) {
    // Steps of 0.001 stay apart after conversion to 16 bits, where each is about 33 units. The old
    // recording counts up from 0.1 and the new one from 0.5, so with at most 52 stretches the two
    // ranges never meet.
    return base + float(index) / 1000.0f;
}

// Searches all streams the backend has made, including those released since, so it also finds a
// source that was opened only briefly.
bool createdFor(const FakeCaptureBackend& backend, const QString& source) {
    for (const auto& stream : backend.streams) {
        if (stream->request().source == source) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(ScreenCaptureManager, SystemAudioMovesToANewDefaultOutputWithNoGapAndNoOverlap) {
    EngineFixture f;
    // The engine is already watching the outputs before any capture has started.
    ASSERT_TRUE(f.backend.watchingOutputs());
    ASSERT_EQ(f.start(kSystem), std::nullopt);
    auto speakers = f.backend.lastStream();
    // Set after the first start, so only the new output's start is held back. This lets its audio
    // arrive while its start is still pending.
    f.backend.latchStarts = true;

    f.backend.changeDefaultOutput(kHeadphones);
    ASSERT_EQ(f.backend.streams.size(), 2u);
    auto headphones = f.backend.lastStream();
    EXPECT_EQ(headphones->request().source, kHeadphones.monitorSource);
    EXPECT_EQ(headphones->request().sampleRate, 16000);
    EXPECT_EQ(headphones->request().channels, 1u);
    EXPECT_TRUE(headphones->startPending());
    EXPECT_FALSE(speakers->released()) << "the old output is recorded until the new one runs";

    // Audio of both, in the order the capture thread hands it over: the old output's until
    // the new one's first block, which it overlaps, then only the new one's.
    std::thread([&] {
        speakers->emitBlock(levelBlock(0.25f));
        speakers->emitBlock(levelBlock(0.25f));
        headphones->emitBlock(levelBlock(0.5f));
        speakers->emitBlock(levelBlock(0.25f));
        headphones->emitBlock(levelBlock(0.5f));
        headphones->emitBlock(levelBlock(0.5f));
    }).join();
    // The old stream is released although the new one's start has not completed: the first block
    // of the new recording ends the old one, not the answer to its start.
    ASSERT_TRUE(testsupport::waitUntil([&] { return speakers->released(); }));

    headphones->completeStart();
    f.backend.changeDefaultOutput(kHeadphones);
    EXPECT_EQ(f.backend.streams.size(), 2u) << "an event that changes nothing starts nothing";
    EXPECT_TRUE(f.reports.empty());
    EXPECT_FALSE(f.engine.isCaptureStopped());

    EXPECT_EQ(f.stop(), std::nullopt);
    EXPECT_EQ(headphones->stopCalls(), 1);
    EXPECT_TRUE(f.engine.isCaptureStopped());
    EXPECT_EQ(f.stoppedCalls, 0);
    EXPECT_FALSE(createdFor(f.backend, QStringLiteral("null_mic")));

    // A second recorded, 200 ms of it by both: the old output's first, then the new one's.
    const std::vector<std::int16_t> levels = stretchLevels(f.chunks);
    // 400 ms of the old output and 600 ms of the new, less the 200 ms both recorded, are 800 ms or
    // 80 stretches. The old output's third block comes after the handover and counts for nothing.
    ASSERT_EQ(levels.size(), 80u);
    const auto quarter = host::AudioSampleConverter::toInt16(0.25f);
    const auto half = host::AudioSampleConverter::toInt16(0.5f);
    const auto firstHalf = std::find(levels.begin(), levels.end(), half);
    EXPECT_GE(firstHalf - levels.begin(), 20) << "the old output's first 200 ms";
    EXPECT_TRUE(std::all_of(levels.begin(), firstHalf, [&](auto l) { return l == quarter; }));
    EXPECT_TRUE(std::all_of(firstHalf, levels.end(), [&](auto l) { return l == half; }));
}

// The new recording's first block covers time the old one has recorded too. With 15 old stretches
// and a first block of 3, nothing has gone out yet, so the old audio is cut to 12 and the new is
// sent whole. With 22 and 5 the cut would fall at 17, but a piece of 20 has already gone; the old
// one's last 2 are dropped and the new one's first 3 skipped. A dead output shares no time with
// the new one, so all 15 go out.
TEST(ScreenCaptureManager, AMoveSendsTheReplacedRecordingUpToWhereTheNewOneBeginsOnce) {
    const struct {
        const char* name;
        // The new output's start completes before its first audio, so it takes over first.
        bool takesOverFirst;
        // The old output went (unplugged) before the new one was recorded.
        bool oldOutputGone;
        // 10 ms stretches the old output's recording has read before the new one's first.
        int oldStretches;
        // The new recording's first block, in stretches: the stretch both recorded.
        int firstStretches;
        // What goes out of the old recording, and what of the new one's start is skipped
        // because the old one sent it already.
        int oldSent;
        int newSkipped;
    } rows[] = {
        {"the old tail is cut where the new audio begins", false, false, 15, 3, 12, 0},
        {"the same after the new recording took over", true, false, 15, 3, 12, 0},
        {"what the old one sent already is not sent again", false, false, 22, 5, 20, 3},
        {"the same after the new recording took over", true, false, 22, 5, 20, 3},
        {"an unplugged output hands over all it gathered", true, true, 15, 3, 15, 0},
    };
    constexpr float kOld = 0.1f;
    constexpr float kNew = 0.5f;
    constexpr int kNewStretches = 30;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineFixture f;
        ASSERT_EQ(f.start(kSystem), std::nullopt);
        auto speakers = f.backend.lastStream();
        std::thread([&] {
            for (int i = 0; i < row.oldStretches; ++i) {
                speakers->emitBlock(stretchesBlock({stretchLevel(kOld, i)}));
            }
        }).join();
        // Must follow the start above, which would otherwise be held back itself and never return.
        f.backend.latchStarts = !row.takesOverFirst;
        if (row.oldOutputGone) {
            // The outputs are changed without a notification, so the death of the stream alone has
            // to trigger the move. They are changed before the kill because the engine looks for
            // the new default when the death reaches it.
            f.backend.outputs = {kHeadphones};
            std::thread([&] { speakers->kill(kKilled); }).join();
        } else {
            f.backend.changeDefaultOutput(kHeadphones);
        }
        ASSERT_TRUE(testsupport::waitUntil([&] { return f.backend.streams.size() == 2; }));
        auto headphones = f.backend.lastStream();
        if (row.takesOverFirst) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return headphones->started(); }));
        }

        // The new output's first block, then both in turn: the old one's later audio is
        // the new one's time and goes nowhere.
        std::thread([&] {
            // Gathered into one block, because the length of the new recording's first block is
            // what tells how far it reaches back into the old one.
            std::vector<float> first;
            for (int i = 0; i < row.firstStretches; ++i) {
                first.push_back(stretchLevel(kNew, i));
            }
            headphones->emitBlock(stretchesBlock(first));
            for (int i = row.firstStretches; i < kNewStretches; ++i) {
                speakers->emitBlock(stretchesBlock({stretchLevel(kOld, row.oldStretches + i)}));
                headphones->emitBlock(stretchesBlock({stretchLevel(kNew, i)}));
            }
        }).join();
        ASSERT_TRUE(testsupport::waitUntil([&] { return speakers->released(); }));
        headphones->completeStart();
        EXPECT_EQ(f.stop(), std::nullopt);

        std::vector<std::int16_t> expected;
        for (int i = 0; i < row.oldSent; ++i) {
            expected.push_back(host::AudioSampleConverter::toInt16(stretchLevel(kOld, i)));
        }
        for (int i = row.newSkipped; i < kNewStretches; ++i) {
            expected.push_back(host::AudioSampleConverter::toInt16(stretchLevel(kNew, i)));
        }
        // Read without a wait, so the stop may return only once the last partial piece has been
        // delivered.
        EXPECT_EQ(stretchLevels(f.chunks), expected);
        EXPECT_TRUE(f.reports.empty());
        EXPECT_TRUE(f.engine.isCaptureStopped());
    }
}

// A move that fails must not harm the running capture. Each row breaks a different step after a
// good start; the held stream then still has to deliver a piece, and unlike a failed start,
// nothing is reported.
TEST(ScreenCaptureManager, AMoveThatCannotBeMadeKeepsRecordingTheHeldOutput) {
    const struct {
        const char* name;
        std::function<void(FakeCaptureBackend&)> script;
        std::vector<host::CaptureOutput> outputs;
    } rows[] = {
        {"the new output's recording fails to start",
         [](FakeCaptureBackend& b) { b.startError = kKilled; },
         {kHeadphones}},
        {"no stream can be made",
         [](FakeCaptureBackend& b) { b.createReturnsNull = true; },
         {kHeadphones}},
        {"the server cannot be asked",
         [](FakeCaptureBackend& b) { b.enumerateError = kKilled; },
         {kHeadphones}},
        {"no default output is left", [](FakeCaptureBackend&) {}, {}},
    };
    for (const auto& row : rows) {
        EngineFixture f;
        ASSERT_EQ(f.start(kSystem), std::nullopt) << row.name;
        auto speakers = f.backend.lastStream();
        // The fault is scripted before the notification, since that is what makes the engine try
        // the move.
        row.script(f.backend);
        f.backend.outputs = row.outputs;
        f.backend.notifyOutputsChanged();

        speakers->emitBlock(levelBlock(0.25f));
        EXPECT_TRUE(testsupport::waitUntil([&] { return f.chunks.size() == 1; })) << row.name;
        EXPECT_FALSE(speakers->released()) << row.name;
        EXPECT_FALSE(f.engine.isCaptureStopped()) << row.name;
        EXPECT_TRUE(f.reports.empty()) << row.name;
        f.backend.startError.reset();
        EXPECT_EQ(f.stop(), std::nullopt) << row.name;
        EXPECT_TRUE(f.engine.isCaptureStopped()) << row.name;
    }
}

// Stops while the old stream still records and the new one's start is pending. The engine holds
// both at that moment: the unfinished one is released, and the running one is asked to stop
// exactly once.
TEST(ScreenCaptureManager, AStopDuringAMoveReleasesBothRecordings) {
    EngineFixture f;
    ASSERT_EQ(f.start(kSystem), std::nullopt);
    auto speakers = f.backend.lastStream();
    f.backend.latchStarts = true;
    f.backend.changeDefaultOutput(kHeadphones);
    auto headphones = f.backend.lastStream();
    ASSERT_TRUE(headphones->startPending());

    EXPECT_EQ(f.stop(), std::nullopt);
    EXPECT_TRUE(headphones->released());
    EXPECT_EQ(speakers->stopCalls(), 1);
    EXPECT_TRUE(f.engine.isCaptureStopped());
    EXPECT_TRUE(f.reports.empty());
}

TEST(ScreenCaptureManager, AnOutputThatGoesAwayIsFollowedToTheNewDefaultOrEndsCapture) {
    EngineFixture f;
    ASSERT_EQ(f.start(kSystem), std::nullopt);
    auto speakers = f.backend.lastStream();

    // Unplugged: the server has moved the default before the recording's end arrives.
    f.backend.outputs = {kHeadphones};
    std::thread([&] { speakers->kill(kKilled); }).join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.backend.streams.size() == 2; }));
    auto headphones = f.backend.lastStream();
    EXPECT_EQ(headphones->request().source, kHeadphones.monitorSource);
    EXPECT_TRUE(testsupport::waitUntil([&] { return headphones->started(); }));
    // One block of 200 ms is a whole piece, so it is delivered without a stop and proves that the
    // new stream feeds the same handler.
    headphones->emitBlock(levelBlock(0.5f));
    EXPECT_TRUE(testsupport::waitUntil([&] { return f.chunks.size() == 1; }));
    EXPECT_TRUE(f.reports.empty());
    EXPECT_EQ(f.stoppedCalls, 0);

    // Killed with nowhere else to go: capture ends as before, never on another source.
    std::thread([&] { headphones->kill(kKilled); }).join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.stoppedCalls == 1; }));
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].stage, QStringLiteral("stream"));
    EXPECT_EQ(f.reports[0].code, QStringLiteral("CAPTURE_FAILED"));
    EXPECT_EQ(f.reports[0].nativeCode, 12);
    EXPECT_TRUE(f.engine.isCaptureStopped());
    EXPECT_EQ(f.backend.streams.size(), 2u);
}

TEST(ScreenCaptureManager, AStopHandsOnTheAudioTheServerSendsBeforeItAnswers) {
    const struct {
        const char* name;
        ScreenCaptureManager::CaptureConfiguration configuration;
    } rows[] = {{"system audio", kSystem}, {"microphone", kMicrophone}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EngineFixture f;
        // A source that already runs at 16 kHz mono. Nothing has to be resampled, so the
        // microphone row can be compared level by level like the system audio.
        f.backend.input = host::CaptureInput{QStringLiteral("null_mic"), 16000, 1, false};
        ASSERT_EQ(f.start(row.configuration), std::nullopt);
        auto stream = f.backend.lastStream();
        f.backend.latchStops = true;
        // 50 ms gathered, then 30 ms the server sends while the stop is on its way.
        std::thread([&] {
            stream->emitBlock(stretchesBlock({0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
        }).join();
        auto stopping = toolkit::SharedFuture<void>::fromTask(f.engine.stopCapture());
        // Makes sure the stop has reached the stream before the next block is sent; otherwise that
        // block might count as audio from before the stop.
        ASSERT_TRUE(testsupport::waitUntil([&] { return stream->stopPending(); }));
        // The engine must keep taking audio until the stop is answered. The eight stretches are
        // only 80 ms, less than one piece, so all of them depend on the flush at the end of the
        // stop.
        std::thread([&] { stream->emitBlock(stretchesBlock({0.6f, 0.7f, 0.8f})); }).join();
        stream->completeStop();
        testsupport::runFuture(stopping);

        std::vector<std::int16_t> expected;
        for (const float level : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}) {
            expected.push_back(host::AudioSampleConverter::toInt16(level));
        }
        EXPECT_EQ(stretchLevels(f.chunks), expected);
        EXPECT_EQ(stream->stopCalls(), 1);
        EXPECT_TRUE(f.engine.isCaptureStopped());
        EXPECT_TRUE(f.reports.empty());
    }
}
