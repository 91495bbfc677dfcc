/*
 * Drives the capture channel from the caller's end and checks three things together: the reply,
 * the state of the channel and its safety gate, and the audio events that reach a listener. The
 * fake backend supplies streams whose start and stop can be latched, failed or killed, which lets
 * a test look at the channel in the middle of a transition. Replies and audio reach the test
 * through the event loop, so the tests wait for a condition or make a round-trip call before they
 * rely on an earlier message having arrived.
 */
#include "tests/host/capture/ChannelHarness.h"

#include "host/AudioSampleConverter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

using hosttest::ChannelHarness;
using hosttest::kKilled;
using hosttest::Reply;
using hosttest::startArguments;

namespace {

// Takes the map by value, so the shared base arguments stay unchanged from row to row. Inserting
// an existing key replaces its value.
QCborMap withKey(QCborMap map, const QString& key, const QCborValue& value) {
    map.insert(key, value);
    return map;
}

// Four bytes per frame, which is right for mono 32-bit float only: 3200 frames give 12800 bytes.
// QByteArray copies the samples, so the vector may go away on return.
QByteArray floatBytes(float value, int frames) {
    std::vector<float> samples(std::size_t(frames), value);
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(frames * 4));
}

} // namespace

TEST(ScreenCaptureChannel, StartCaptureArgumentsAndFailuresTable) {
    using Setup = std::function<void(ChannelHarness&)>;
    QCborMap integerKey;
    integerKey.insert(1, true);
    const QCborMap system = startArguments(true, false);
    const QCborMap microphone = startArguments(false, true);
    const QString unsupported = QStringLiteral("Unsupported capture configuration");
    // A rate given as text or as a real number is not an error: it is ignored and 16000 is used,
    // although the row has replaced the 16000 in the base arguments. A channel count of 1 << 40
    // does not fit in 32 bits and must be refused, not narrowed.
    const struct {
        const char* name;
        QCborValue arguments;
        Setup setup;
        Reply expected;
        // How far the gate's revision moves: 0 when the arguments are rejected before an attempt
        // begins, 1 for a start that succeeds, and 2 for a start that fails, since its end is
        // counted as well.
        int revisionMoves;
        // The rate expected in the request to the backend, or empty where the row makes no check.
        // The microphone row expects 48000 although its arguments say 16000.
        std::optional<double> requestedRate;
    } rows[] = {
        {"null",
         QCborValue(nullptr),
         {},
         Reply::error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Invalid arguments")),
         0,
         {}},
        {"a list",
         QCborArray{true},
         {},
         Reply::error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Invalid arguments")),
         0,
         {}},
        {"an integer key",
         integerKey,
         {},
         Reply::error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Invalid arguments")),
         0,
         {}},
        {"an empty map",
         QCborMap(),
         {},
         Reply::error(QStringLiteral("UNSUPPORTED_CONFIGURATION"), unsupported),
         2,
         {}},
        {"a flag as text",
         QCborMap{{QStringLiteral("captureSystemAudio"), QStringLiteral("true")}},
         {},
         Reply::error(QStringLiteral("UNSUPPORTED_CONFIGURATION"), unsupported),
         2,
         {}},
        {"system audio", system, {}, Reply::ok(QCborValue(nullptr)), 1, 16000},
        {"rate as text",
         withKey(system, QStringLiteral("sampleRate"), QStringLiteral("44100")),
         {},
         Reply::ok(QCborValue(nullptr)),
         1,
         16000},
        {"rate as a real number",
         withKey(system, QStringLiteral("sampleRate"), 44100.0),
         {},
         Reply::ok(QCborValue(nullptr)),
         1,
         16000},
        {"another rate",
         withKey(system, QStringLiteral("sampleRate"), 48000),
         {},
         Reply::ok(QCborValue(nullptr)),
         1,
         48000},
        {"a rate out of range",
         withKey(microphone, QStringLiteral("sampleRate"), 100),
         {},
         Reply::error(QStringLiteral("UNSUPPORTED_CONFIGURATION"), unsupported),
         2,
         {}},
        {"a huge channel count",
         withKey(system, QStringLiteral("channelCount"), qint64(1) << 40),
         {},
         Reply::error(QStringLiteral("UNSUPPORTED_CONFIGURATION"), unsupported),
         2,
         {}},
        {"no output",
         system,
         [](ChannelHarness& h) { h.backend->outputs.clear(); },
         Reply::error(QStringLiteral("NO_DISPLAY"), QStringLiteral("No display found for capture")),
         2,
         {}},
        {"server unreachable",
         system,
         [](ChannelHarness& h) { h.backend->enumerateError = kKilled; },
         Reply::error(QStringLiteral("CONFIGURATION_FAILED"),
                      QStringLiteral("Failed to configure capture stream")),
         2,
         {}},
        {"stream start fails", system, [](ChannelHarness& h) { h.backend->startError = kKilled; },
         Reply::error(QStringLiteral("STREAM_START_FAILED"),
                      QStringLiteral("Failed to start capture stream")),
         2, 16000},
        {"microphone denied",
         microphone,
         [](ChannelHarness& h) { h.permissions->status = host::MicrophoneAuthorization::denied; },
         Reply::error(QStringLiteral("MICROPHONE_PERMISSION_DENIED"),
                      QStringLiteral("Microphone permission denied")),
         2,
         {}},
        {"no microphone",
         microphone,
         [](ChannelHarness& h) { h.backend->input.reset(); },
         Reply::error(QStringLiteral("MICROPHONE_CONFIGURATION_FAILED"),
                      QStringLiteral("Failed to configure microphone")),
         2,
         {}},
        {"microphone start fails", microphone,
         [](ChannelHarness& h) { h.backend->startError = kKilled; },
         Reply::error(QStringLiteral("MICROPHONE_START_FAILED"),
                      QStringLiteral("Failed to start microphone recording")),
         2, 48000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new harness for each row, so attempt numbers begin again and no failure set up by one
        // row leaks into the next.
        ChannelHarness h;
        if (row.setup) {
            row.setup(h);
        }
        // Read after the setup and before the call, so that only the call itself is measured.
        const auto revision = h.gate().revision();
        EXPECT_EQ(h.call(QStringLiteral("startCapture"), row.arguments), row.expected);
        EXPECT_EQ(h.gate().revision(), revision + row.revisionMoves);
        // An attempt number is used up even by a start that fails, but not by arguments that are
        // rejected outright.
        EXPECT_EQ(h.channel().attemptId(), row.revisionMoves > 0 ? 1 : 0);
        // The reply must not arrive while the start is still counted as running.
        EXPECT_EQ(h.channel().startingTasks(), 0);
        // A failed start leaves nothing behind and ends the gate's transition.
        if (!row.expected.value) {
            EXPECT_TRUE(h.channel().captureStopped());
            EXPECT_FALSE(h.gate().nativeCaptureTransition());
        }
        // This also covers a failed start: the fake still has the stream whose start was refused,
        // and with it the request.
        if (row.requestedRate) {
            ASSERT_TRUE(h.backend->lastStream());
            EXPECT_EQ(h.backend->lastStream()->request().sampleRate, *row.requestedRate);
        }
    }
}

TEST(ScreenCaptureChannel, PermissionCallsAndUnknownMethods) {
    ChannelHarness h;
    h.permissions->preflight = false;
    h.permissions->screenRequestAnswer = true;
    // While undetermined, checking must answer false without asking the user; only the request
    // method may ask.
    h.permissions->status = host::MicrophoneAuthorization::notDetermined;
    h.permissions->microphoneRequestAnswer = false;
    EXPECT_EQ(h.call(QStringLiteral("checkPermissions")), Reply::ok(false));
    EXPECT_EQ(h.call(QStringLiteral("requestPermissions")), Reply::ok(true));
    EXPECT_EQ(h.call(QStringLiteral("checkMicrophonePermissions")), Reply::ok(false));
    EXPECT_EQ(h.call(QStringLiteral("requestMicrophonePermissions")), Reply::ok(false));
    // One request after both a check and a request shows that the check did not ask.
    EXPECT_EQ(h.permissions->microphoneRequests, 1);
    h.permissions->status = host::MicrophoneAuthorization::authorized;
    EXPECT_EQ(h.call(QStringLiteral("checkMicrophonePermissions")), Reply::ok(true));
    // Neither name is handled on this channel, and the caller must be told so in a way that
    // differs from an error.
    EXPECT_EQ(h.call(QStringLiteral("pauseCapture")), Reply::missing());
    EXPECT_EQ(h.call(QStringLiteral("requestInstall")), Reply::missing());
}

TEST(ScreenCaptureChannel, RefusesOverlapsAndStartsWhileAPermitIsOutstanding) {
    ChannelHarness h;
    // A start in flight: a second start is refused, a stop is accepted.
    h.backend->latchStarts = true;
    // Uses send because call would wait for a reply that the latch is holding back.
    auto starting = h.send(h.capture, QStringLiteral("startCapture"), startArguments(true, false));
    // Without this wait the second start could be sent before the first has reached the backend.
    // The stream is tested first because there is none until then.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return h.backend->lastStream() && h.backend->lastStream()->startPending(); }));
    const auto revision = h.gate().revision();
    EXPECT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::error(QStringLiteral("STOP_PENDING")));
    // A refused start takes no attempt number and leaves the revision alone, so it cannot disturb
    // the start in flight.
    EXPECT_EQ(h.channel().attemptId(), 1);
    EXPECT_EQ(h.gate().revision(), revision);
    h.backend->lastStream()->completeStart();
    EXPECT_EQ(ChannelHarness::settle(starting), Reply::ok(QCborValue(nullptr)));

    // Running: a start is refused.
    EXPECT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::error(QStringLiteral("STOP_PENDING")));

    // A stop in flight: a start is refused.
    h.backend->latchStops = true;
    auto stopping = h.send(h.capture, QStringLiteral("stopCapture"));
    // The stop has to be under way in the backend before the next start is tried, or the refusal
    // could come from the running capture instead.
    ASSERT_TRUE(testsupport::waitUntil([&] { return h.backend->lastStream()->stopPending(); }));
    EXPECT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::error(QStringLiteral("STOP_PENDING")));
    // Only the real stop is counted; the refused start adds no task.
    EXPECT_EQ(h.channel().stoppingTasks(), 1);
    h.backend->lastStream()->completeStop();
    EXPECT_EQ(ChannelHarness::settle(stopping), Reply::ok(QCborValue(nullptr)));
    EXPECT_TRUE(h.channel().captureStopped());
    EXPECT_FALSE(h.gate().nativeCaptureTransition());

    // Ready for exit, a permit taken: every start is refused and nothing moves.
    h.backend->latchStops = false;
    // All five flags are false, including the pending history save, so the activity is idle and
    // its revision can be acknowledged. This has to follow the completed stop, because a stop
    // moves the revision.
    const auto idleRevision = h.gate().recordActivity(
        host::NativeUpdateSafetyGate::Activity{false, false, false, false, false});
    ASSERT_TRUE(h.gate().acknowledgeHistorySaved(idleRevision));
    const auto permit = h.gate().acquire(true);
    ASSERT_TRUE(permit);
    EXPECT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::error(QStringLiteral("UPDATE_INSTALL_PENDING")));
    EXPECT_EQ(h.channel().attemptId(), 1);
    EXPECT_EQ(h.gate().revision(), idleRevision);
    // The permit is tied to the revision, so it stays valid only because the refused start did not
    // move it.
    EXPECT_TRUE(h.gate().canTerminate(*permit));
}

TEST(ScreenCaptureChannel, StopWithNothingRunningStillWithdrawsTheAcknowledgement) {
    ChannelHarness h;
    const auto revision = h.gate().recordActivity(
        host::NativeUpdateSafetyGate::Activity{false, false, false, false, false});
    ASSERT_TRUE(h.gate().acknowledgeHistorySaved(revision));
    EXPECT_EQ(h.call(QStringLiteral("stopCapture")), Reply::ok(QCborValue(nullptr)));
    // The stop succeeds with no stream to stop, yet it moves the revision by one. The
    // acknowledgement then names an old revision, and the acquire below must fail.
    EXPECT_EQ(h.gate().revision(), revision + 1);
    EXPECT_FALSE(h.gate().acquire(true).has_value());
}

TEST(ScreenCaptureChannel, AudioIsDeliveredInOrderOnlyWhileSomebodyListens) {
    ChannelHarness h;
    ASSERT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::ok(QCborValue(nullptr)));
    auto stream = h.backend->lastStream();
    // Blocks of 200 ms, one whole piece each. Nobody listens yet: this one is dropped once
    // it reaches the channel.
    constexpr int kPiece = 3200;
    // The level 0.9 marks this block: the later pieces go no higher than 20/32 = 0.625, so it
    // would be recognised if it were replayed.
    stream->emitBlock({host::StreamFormat::float32(16000, 1), kPiece, floatBytes(0.9f, kPiece)});
    // Lets the queued delivery of the marked block run while there is still no listener. If it
    // stayed queued until after the listen, it could be delivered legitimately.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    std::vector<QByteArray> events;
    bool listening = false;
    auto subscription = h.audio.listen([&](const QCborValue& event) {
        const QByteArray bytes = event.toByteArray();
        // A piece is 3200 samples of two bytes, 6400 in all. Looking at the first sample is
        // enough, since the quietest real piece, at 1/32, is not zero. Probes are kept out of
        // events so that its indexes match the numbered pieces.
        if (bytes.size() == 2 * kPiece && bytes[0] == 0 && bytes[1] == 0) {
            listening = true; // a silent probe
            return;
        }
        events.push_back(bytes);
    });
    // Probe until the listen has reached the host.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // Each poll sends another silent piece, because those emitted before the listen takes
        // effect are dropped.
        stream->emitBlock(
            {host::StreamFormat::float32(16000, 1), kPiece, floatBytes(0.0f, kPiece)});
        return listening;
    }));
    // Emits from a second thread, so the pieces have to cross to the main thread without changing
    // order. Each level i/32 is different and identifies its piece.
    std::thread producer([stream] {
        for (int i = 1; i <= 20; ++i) {
            stream->emitBlock({host::StreamFormat::float32(16000, 1), kPiece,
                               floatBytes(float(i) / 32.0f, kPiece)});
        }
    });
    // The main thread runs no events while it joins, so all twenty pieces are emitted before the
    // wait below starts to take them.
    producer.join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return events.size() >= 20; }));
    for (int i = 1; i <= 20; ++i) {
        const QByteArray& chunk = events[std::size_t(i - 1)];
        ASSERT_EQ(chunk.size(), 2 * kPiece);
        // Converted to unsigned before it is split, so that the shift and mask work on plain bits.
        // The low byte comes first: a sample of 0x1234 arrives as 0x34, 0x12.
        const auto expected =
            static_cast<std::uint16_t>(host::AudioSampleConverter::toInt16(float(i) / 32.0f));
        EXPECT_EQ(static_cast<unsigned char>(chunk[0]), expected & 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(chunk[1]), expected >> 8);
    }
    // Goes over all events received, not just the first twenty, looking for the high byte of the
    // marked block.
    for (const QByteArray& chunk : events) {
        EXPECT_NE(static_cast<unsigned char>(chunk[1]),
                  static_cast<std::uint16_t>(host::AudioSampleConverter::toInt16(0.9f)) >> 8)
            << "audio from before the listen is not replayed";
    }
}

TEST(ScreenCaptureChannel, NativeFailuresCrossSanitisedAndALostStreamTellsTheGate) {
    ChannelHarness h;
    // Before any failure the field is present and null.
    EXPECT_TRUE(h.snapshot().value(QStringLiteral("lastCaptureFailure")).isNull());
    ASSERT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::ok(QCborValue(nullptr)));
    const auto revision = h.gate().revision();
    EXPECT_TRUE(h.gate().nativeCaptureTransition());

    // The stream dies on another thread, as a real loss may. The join ends the emission only; the
    // channel reacts on the main thread, hence the wait that follows.
    std::thread([&] { h.backend->lastStream()->kill(kKilled); }).join();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !h.gate().nativeCaptureTransition(); }));
    // A lost stream counts as a stop: it moves the revision once and ends the transition with no
    // stop call from the caller.
    EXPECT_EQ(h.gate().revision(), revision + 1);
    EXPECT_TRUE(h.channel().captureStopped());

    const QCborMap failure = h.snapshot().value(QStringLiteral("lastCaptureFailure")).toMap();
    QCborMap expected;
    expected.insert(QStringLiteral("attemptId"), 1);
    expected.insert(QStringLiteral("stage"), QStringLiteral("stream"));
    expected.insert(QStringLiteral("appCode"), QStringLiteral("CAPTURE_FAILED"));
    expected.insert(QStringLiteral("domain"), QStringLiteral("other"));
    expected.insert(QStringLiteral("nativeCode"), 12);
    // The harness clock stands at 05:06:07.890, so the fraction is cut off and not rounded up to
    // 08.
    expected.insert(QStringLiteral("occurredAt"), QStringLiteral("2026-03-04T05:06:07Z"));
    // Comparing the whole map means that an extra field, such as one carrying message text, would
    // fail the test too.
    EXPECT_EQ(failure, expected) << "no message text crosses";
}

TEST(ScreenCaptureChannel, AFailedStopAnswersStopFailedAndDoesNotBlockLaterCaptures) {
    ChannelHarness h;
    ASSERT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::ok(QCborValue(nullptr)));
    h.backend->stopFailures = 100;
    EXPECT_EQ(h.call(QStringLiteral("stopCapture")),
              Reply::error(QStringLiteral("STOP_FAILED"), QStringLiteral("Invalid argument")));
    // The failure is recorded under the stage that failed, so a failed stop can be told from a
    // lost stream, which has the stage "stream".
    EXPECT_EQ(h.snapshot()
                  .value(QStringLiteral("lastCaptureFailure"))
                  .toMap()
                  .value(QStringLiteral("stage"))
                  .toString(),
              QStringLiteral("stop"));
    // A failed stop does not free the channel by itself: starts are refused and the gate stays in
    // its transition until another stop succeeds.
    EXPECT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::error(QStringLiteral("STOP_PENDING")));
    EXPECT_TRUE(h.gate().nativeCaptureTransition());

    EXPECT_EQ(h.call(QStringLiteral("stopCapture")), Reply::ok(QCborValue(nullptr)));
    EXPECT_FALSE(h.gate().nativeCaptureTransition());
    // The stops have moved the revision, so a new idle report and its acknowledgement are needed
    // before a permit can be had.
    const auto revision = h.gate().recordActivity(
        host::NativeUpdateSafetyGate::Activity{false, false, false, false, false});
    EXPECT_TRUE(h.gate().acknowledgeHistorySaved(revision));
    EXPECT_TRUE(h.gate().acquire(true).has_value()) << "a normal quit can go ahead";
}

TEST(ScreenCaptureChannel, APieceTakesNoExtraTurnOfTheMainLoopOnItsWayToTheListener) {
    ChannelHarness h;
    ASSERT_EQ(h.call(QStringLiteral("startCapture"), startArguments(true, false)),
              Reply::ok(QCborValue(nullptr)));
    int turn = 0;
    std::optional<int> arrivedAt;
    // Keeps the turn of the first arrival only; value_or leaves a number that is already set as it
    // is.
    auto subscription =
        h.audio.listen([&](const QCborValue&) { arrivedAt = arrivedAt.value_or(turn); });
    // Messages are handled in order, so this answer shows that the listen has taken effect.
    // Without it the piece could be dropped and never arrive.
    ASSERT_EQ(h.call(QStringLiteral("checkPermissions")), Reply::ok(true));

    // 200 ms: one whole piece, which the engine posts to the main thread at once.
    const int frames = 3200;
    h.backend->lastStream()->emitBlock(
        {host::StreamFormat::float32(16000, 1), frames, floatBytes(0.5f, frames)});
    // A chain of posted ticks counts the turns: each tick queues the next behind whatever
    // the turn before it posted.
    QObject context;
    // The lambda refers to itself by reference, so tick has to outlive every queued copy. The
    // limit of 1000 ends the chain if the piece never arrives.
    std::function<void()> tick = [&] {
        ++turn;
        if (!arrivedAt && turn < 1000) {
            QMetaObject::invokeMethod(&context, tick, Qt::QueuedConnection);
        }
    };
    // Queued after the block was emitted, so the first tick stands behind the engine's post.
    QMetaObject::invokeMethod(&context, tick, Qt::QueuedConnection);
    // The bound turns a lost piece into a failed assertion instead of an endless loop.
    for (int round = 0; round < 100000 && !arrivedAt; ++round) {
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(arrivedAt.has_value());
    // The engine's hop from the capture thread and the messenger's own hop, nothing more.
    EXPECT_EQ(*arrivedAt, 1);
}

TEST(ScreenCaptureChannel, AStopSendsTheLastPartialPieceBeforeItsReply) {
    const struct {
        const char* name;
        bool system;
        // The rate each kind of stream is requested at, so the emitted block has the format the
        // channel expects.
        double rate;
    } rows[] = {{"system audio", true, 16000}, {"microphone", false, 48000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelHarness h;
        ASSERT_EQ(h.call(QStringLiteral("startCapture"), startArguments(row.system, !row.system)),
                  Reply::ok(QCborValue(nullptr)));
        // One list for both kinds of arrival, since their relative order is what is being tested.
        std::vector<std::string> arrivals;
        qsizetype audioBytes = 0;
        auto subscription = h.audio.listen([&](const QCborValue& event) {
            arrivals.push_back("audio");
            audioBytes += event.toByteArray().size();
        });
        // Messages keep their order: once this is answered, the listen has reached the host.
        ASSERT_EQ(h.call(QStringLiteral("checkPermissions")), Reply::ok(true));

        // 50 ms: half a piece, still held on the capture side when the stop comes.
        const int frames = int(row.rate / 20);
        h.backend->lastStream()->emitBlock(
            {host::StreamFormat::float32(row.rate, 1), frames, floatBytes(0.5f, frames)});
        // Sent without waiting, so that the continuation below is attached before the reply can be
        // processed.
        auto stopping = h.send(h.capture, QStringLiteral("stopCapture"));
        QObject context;
        stopping.then(&context, [&] { arrivals.push_back("reply"); });
        EXPECT_EQ(ChannelHarness::settle(stopping), Reply::ok(QCborValue(nullptr)));
        ASSERT_FALSE(arrivals.empty());
        // Audio after the reply would reach a caller that already believes the capture has ended.
        EXPECT_EQ(arrivals.back(), "reply");
        EXPECT_GE(arrivals.size(), 2u) << "the held audio came before the reply";
        if (row.system) {
            // No rate conversion is involved here, so the size is exact: 800 frames of two bytes
            // make 1600.
            EXPECT_EQ(audioBytes, 2 * frames);
        } else {
            // The 48000 input has to be converted to another rate, and how many frames come out
            // depends on the converter, so only their presence is checked.
            EXPECT_GT(audioBytes, 0) << "what the converter gave out of the 50 ms";
        }
    }
}
