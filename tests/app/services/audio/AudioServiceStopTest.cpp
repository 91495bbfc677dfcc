/*
 * Checks how the audio client ends a capture when the host is slow, refuses, answers late or sends
 * something that is not sound. The tests script the backend through its latch and failure
 * settings, run the client's coroutines on the event loop and compare two views: the client's
 * cells and isCaptureStopConfirmed on one side, the host channel's attemptId and captureStopped on
 * the other. The two can disagree for a while, so several tests wait for the side that lags before
 * checking it.
 */
#include "tests/app/services/audio/AudioRig.h"
#include "toolkit/channels/EventSink.h"
#include "toolkit/channels/StreamHandler.h"

using audiotest::AudioRig;
using namespace std::chrono_literals;

namespace {

// Maps a missing failure to nullopt, so one comparison covers both the code and the case that no
// failure is set.
std::optional<QString> failureCode(AudioRig& rig) {
    const auto failure = rig.failure();
    return failure ? std::optional<QString>(failure->code()) : std::nullopt;
}

} // namespace

TEST(AudioServiceStop, AStopTheHostDoesNotConfirmBlocksStartsUntilAStopSucceeds) {
    // Only the stop bound is short: the latched stop below runs into its 100 ms, while starts keep
    // 15 s.
    AudioRig rig(15s, 100ms);
    rig.start(true);
    rig.host.backend->latchStops = true;
    rig.stop();
    EXPECT_EQ(failureCode(rig), QStringLiteral("STOP_TIMEOUT"));
    EXPECT_TRUE(rig.stopPending());
    EXPECT_FALSE(rig.recording());
    EXPECT_FALSE(rig.audio->isCaptureStopConfirmed());

    // The next start is refused with that same failure and asks the host nothing.
    const qint64 attempts = rig.host.channel().attemptId();
    const auto refused = rig.startFailure(true);
    EXPECT_EQ(refused.toString(), QStringLiteral("capture/STOP_TIMEOUT"));
    // An attemptId equal to the one taken before the refused start shows that no host start was
    // attempted.
    EXPECT_EQ(rig.host.channel().attemptId(), attempts);

    // The host finishes its stop late; only a later stop that succeeds clears the state.
    rig.host.backend->latchStops = false;
    // The latch is lifted first so that the later stop can finish by itself; completeStop releases
    // just the stop already held.
    rig.host.backend->lastStream()->completeStop();
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.host.channel().captureStopped(); }));
    EXPECT_TRUE(rig.stopPending());
    rig.stop();
    EXPECT_FALSE(rig.stopPending());
    EXPECT_EQ(failureCode(rig), std::nullopt);
    EXPECT_TRUE(rig.audio->isCaptureStopConfirmed());
    rig.start(true);
    EXPECT_TRUE(rig.recording());
    rig.stop();
}

TEST(AudioServiceStop, AStopTheHostRefusesIsStopFailed) {
    AudioRig rig;
    rig.start(true);
    // One stop fails and the next goes through, so the second stop below clears both the pending
    // state and the failure.
    rig.host.backend->stopFailures = 1;
    rig.stop();
    EXPECT_EQ(failureCode(rig), QStringLiteral("STOP_FAILED"));
    EXPECT_TRUE(rig.stopPending());
    EXPECT_EQ(rig.startFailure(true).code(), QStringLiteral("STOP_FAILED"));
    rig.stop();
    EXPECT_FALSE(rig.stopPending());
    EXPECT_EQ(failureCode(rig), std::nullopt);
}

TEST(AudioServiceStop, ALateHostStartIsStoppedAndTheNextStartWaitsForThat) {
    AudioRig rig(150ms, 5s);
    rig.host.backend->latchStarts = true;
    // The start is kept as a future instead of being run to its end, because the test has to act
    // while it is in flight.
    auto first = toolkit::SharedFuture<void>::fromTask(rig.audio->startRecording(true));
    // The stream appears only once the host has begun the start; before that there is nothing to
    // complete later.
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.host.backend->lastStream() != nullptr; }));
    auto stream = rig.host.backend->lastStream();

    // While the host has not answered, a second start fails at once.
    try {
        // 50 ms is below the 150 ms start bound, so a second start that waited for a full bound of
        // its own would not fit.
        testsupport::runCoro(rig.audio->startRecording(true), 50ms);
        ADD_FAILURE() << "an overlapping start succeeded";
    } catch (const TranscriptionStartFailure& failure) {
        EXPECT_EQ(failure.toString(), QStringLiteral("capture/TIMEOUT"));
    }

    try {
        testsupport::runFuture(first);
        ADD_FAILURE() << "the start that outlived its bound succeeded";
    } catch (const TranscriptionStartFailure& failure) {
        EXPECT_EQ(failure.toString(), QStringLiteral("capture/TIMEOUT"));
    }
    EXPECT_EQ(rig.hostCalls(QStringLiteral("stop:")), 1) << "the start in flight was stopped";
    EXPECT_FALSE(rig.recording());
    EXPECT_FALSE(rig.audio->isCaptureStopConfirmed()) << "the late start's clean-up is outstanding";

    // A new start waits for the clean-up of the late one.
    rig.host.backend->latchStarts = false;
    auto next = toolkit::SharedFuture<void>::fromTask(rig.audio->startRecording(true));
    EXPECT_FALSE(next.isFinished());
    stream->completeStart();
    testsupport::runFuture(next);
    EXPECT_TRUE(rig.recording());
    // Index 0 is the late start's stream and index 1 the new one: cleaning up the first must leave
    // the new capture's stream alone.
    ASSERT_EQ(rig.host.backend->streams.size(), 2u);
    EXPECT_FALSE(rig.host.backend->streams[1]->released());
    rig.stop();
    EXPECT_TRUE(rig.audio->isCaptureStopConfirmed());
    EXPECT_TRUE(rig.host.channel().captureStopped());
}

TEST(AudioServiceStop, TheWaitForALateStartsCleanUpIsBounded) {
    AudioRig rig(100ms, 5s);
    rig.host.backend->latchStarts = true;
    EXPECT_EQ(rig.startFailure(true).toString(), QStringLiteral("capture/TIMEOUT"));
    auto stream = rig.host.backend->lastStream();
    const qint64 attempts = rig.host.channel().attemptId();

    // The host never answers the first start: the next start gives up after its bound
    // without starting the host again.
    EXPECT_EQ(rig.startFailure(true).toString(), QStringLiteral("capture/TIMEOUT"));
    EXPECT_EQ(rig.host.channel().attemptId(), attempts);

    // Answering the held start is enough: the client finishes the clean-up without another call
    // from the test.
    rig.host.backend->latchStarts = false;
    stream->completeStart();
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.audio->isCaptureStopConfirmed(); }));
    EXPECT_TRUE(testsupport::waitUntil([&] { return rig.host.channel().captureStopped(); }));
}

TEST(AudioServiceStop, DisposalStopsARunningCapture) {
    AudioRig rig;
    rig.start(false);
    // The rig's destructor disposes once more, so a second dispose has to complete as well.
    testsupport::runCoro(rig.audio->dispose());
    EXPECT_TRUE(rig.host.channel().captureStopped());
}

namespace {

// Stands in for the host's audio stream only, to send what the real host never sends.
class OddAudioStream final : public toolkit::StreamHandler {
public:
    std::optional<toolkit::ChannelError>
    onListen(const QCborValue&, std::shared_ptr<toolkit::EventSink> sink) override {
        this->sink = std::move(sink);
        return std::nullopt;
    }
    // Dropping the sink here means that a non-null sink stands for an active listen, which the
    // test below waits for.
    std::optional<toolkit::ChannelError> onCancel(const QCborValue&) override {
        sink.reset();
        return std::nullopt;
    }
    std::shared_ptr<toolkit::EventSink> sink;
};

} // namespace

TEST(AudioServiceStop, AnEventThatIsNotPcmFailsTheCaptureAndStopsIt) {
    AudioRig rig;
    toolkit::EventChannel events(rig.host.pair.hostSide(), ScreenCaptureService::kEventChannelName);
    auto odd = std::make_shared<OddAudioStream>();
    // Set before the start so that the client's listen lands on this handler; method calls such as
    // start and stop still go to the rig's host channel.
    events.setStreamHandler(odd);
    rig.start(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return odd->sink != nullptr; }));
    // 4000 bytes are less than a whole chunk of 6400, so they stay buffered until the stop caused
    // by the next event sends them as the single frame.
    odd->sink->success(QCborValue(QByteArray(4000, '\1')));
    odd->sink->success(QCborValue(QStringLiteral("not audio")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.failure().has_value(); }));
    EXPECT_EQ(rig.failure()->toString(), QStringLiteral("capture/START_FAILED"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.audio->isCaptureStopConfirmed(); }));
    EXPECT_FALSE(rig.recording());
    EXPECT_TRUE(rig.host.channel().captureStopped()) << "the host was asked to stop";
    ASSERT_EQ(rig.frames.size(), 1u) << "what was buffered went out at the stop";
    EXPECT_EQ(rig.frames[0].size(), 4000);
    EXPECT_EQ(rig.failure()->code(), QStringLiteral("START_FAILED")) << "the stop kept the cause";
}
