/*
 * Checks the normal life of a capture: permission checks, the host start, the cutting of sound
 * into chunks and the flush at the stop. Sound emitted by the scripted backend is converted to
 * 16-bit samples by the host, gathered by the client and recorded in the rig's frames, where the
 * tests compare sizes and single samples. Refused, failed and superseded starts are judged by
 * their failure's stage and code and by the host's attemptId, which tells whether a host start was
 * made at all.
 */
#include "host/AudioSampleConverter.h"
#include "tests/app/services/audio/AudioRig.h"

#include <QCborArray>

using audiotest::AudioRig;
using namespace std::chrono_literals;

namespace {

// Joins two bytes as a little-endian sample, low byte first: 0x00 0x20 gives 0x2000, which is
// 8192. The casts to quint8 keep a byte above 0x7f from being sign-extended into the upper half.
// `at` is a byte offset, not a sample index, and at + 1 must still lie inside the array.
qint16 firstSample(const QByteArray& bytes, qsizetype at) {
    return qint16(quint16(quint8(bytes[at])) | quint16(quint8(bytes[at + 1])) << 8);
}

} // namespace

TEST(AudioService, WholeChunksGoOutAsCapturedAndTheRestOnStop) {
    AudioRig rig;
    rig.start(true);
    EXPECT_TRUE(rig.recording());
    ASSERT_EQ(rig.host.backend->streams.size(), 1u);
    EXPECT_EQ(rig.host.backend->lastStream()->request().source, QStringLiteral("null_sink.monitor"))
        << "system audio records the output's mix";
    // Sound must not be emitted until the client is listening, or the byte counts below would not
    // hold.
    rig.barrier();

    // The host hands audio over in pieces of 100 ms (3200 bytes).
    rig.emitAudio(0.25f, 1600); // 3200 bytes: no whole chunk yet
    // 3200 samples are 6400 bytes, 9600 with those before: one chunk of 6400 goes out and 3200
    // bytes stay behind.
    rig.emitAudio(-0.5f, 3200);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !rig.frames.empty(); }));
    ASSERT_EQ(rig.frames.size(), 1u);
    ASSERT_EQ(rig.frames[0].size(), AudioService::kChunkSize);
    EXPECT_EQ(firstSample(rig.frames[0], 0), host::AudioSampleConverter::toInt16(0.25f));
    // 3198 is the last sample of the first block and 3200 the first of the second, so the pair
    // pins the seam inside the chunk.
    EXPECT_EQ(firstSample(rig.frames[0], 3198), host::AudioSampleConverter::toInt16(0.25f));
    EXPECT_EQ(firstSample(rig.frames[0], 3200), host::AudioSampleConverter::toInt16(-0.5f));

    rig.stop();
    ASSERT_EQ(rig.frames.size(), 2u);
    EXPECT_EQ(rig.frames[1].size(), 3200);
    EXPECT_EQ(firstSample(rig.frames[1], 0), host::AudioSampleConverter::toInt16(-0.5f));
    EXPECT_FALSE(rig.recording());
    EXPECT_FALSE(rig.stopPending());
    EXPECT_TRUE(rig.audio->isCaptureStopConfirmed());
    EXPECT_TRUE(rig.host.channel().captureStopped());

    // A second capture starts with an empty buffer; a stop with nothing buffered sends nothing.
    rig.start(true);
    rig.barrier();
    // Exactly one chunk of 6400 bytes. Had anything been left over from the first capture, the
    // stop would send a further frame.
    rig.emitAudio(0.1f, 3200);
    ASSERT_TRUE(testsupport::waitUntil([&] { return rig.frames.size() == 3; }));
    rig.stop();
    EXPECT_EQ(rig.frames.size(), 3u);
}

TEST(AudioService, AStartWhileCapturingAsksTheHostNothing) {
    AudioRig rig;
    rig.start(false);
    // A copy, so that calls made by the two later starts would show up as a difference.
    const QStringList before = rig.host.backend->calls;
    rig.start(false);
    rig.start(true);
    EXPECT_EQ(rig.host.backend->calls, before);
    // The first start counts as attempt 1; asking for the other source while capturing does not
    // switch or restart it.
    EXPECT_EQ(rig.host.channel().attemptId(), 1);
    rig.stop();
}

TEST(AudioService, RefusedPermissionsFailTheStartWithoutAHostStart) {
    struct Row {
        const char* name;
        bool systemAudio;
        std::function<void(AudioRig&)> refuse;
        const char* code;
    };
    const std::vector<Row> rows{
        {"screen recording refused", true,
         [](AudioRig& rig) {
             // Both the check and the request that may follow it are answered with no; a granted
             // request could still let the start through.
             rig.host.permissions->preflight = false;
             rig.host.permissions->screenRequestAnswer = false;
         },
         "PERMISSION_DENIED"},
        {"microphone refused", false,
         [](AudioRig& rig) {
             rig.host.permissions->status = host::MicrophoneAuthorization::denied;
             rig.host.permissions->microphoneRequestAnswer = false;
         },
         "MICROPHONE_PERMISSION_DENIED"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh rig for each row keeps refusals and attempt counts from carrying over.
        AudioRig rig;
        row.refuse(rig);
        const auto failure = rig.startFailure(row.systemAudio);
        EXPECT_EQ(failure.stage(), TranscriptionStartStage::capture);
        EXPECT_EQ(failure.code(), QString::fromLatin1(row.code));
        // 0 means that no host start has been attempted, unlike a start that the host itself turns
        // down.
        EXPECT_EQ(rig.host.channel().attemptId(), 0);
        EXPECT_TRUE(rig.host.backend->streams.empty());
        EXPECT_TRUE(rig.audio->isCaptureStopConfirmed());
    }
}

TEST(AudioService, AGrantedRequestLetsTheCaptureStart) {
    AudioRig rig;
    rig.host.permissions->status = host::MicrophoneAuthorization::notDetermined;
    rig.host.permissions->microphoneRequestAnswer = true;
    rig.start(false);
    // The client asked; the host asks once more itself while the answer stays undetermined.
    EXPECT_GE(rig.host.permissions->microphoneRequests, 1);
    EXPECT_TRUE(rig.recording());
    rig.stop();
}

TEST(AudioService, AStopDuringThePermissionCheckSupersedesTheStart) {
    AudioRig rig;
    // The event loop does not run between this line and the stop, so the permission answer cannot
    // arrive before the stop is made.
    auto start = toolkit::SharedFuture<void>::fromTask(rig.audio->startRecording(true));
    ASSERT_FALSE(start.isFinished()) << "the permission check is on its way to the host";
    auto stop = toolkit::SharedFuture<void>::fromTask(rig.audio->stopRecording());
    try {
        testsupport::runFuture(start);
        ADD_FAILURE() << "the superseded start succeeded";
    } catch (const TranscriptionStartFailure& failure) {
        // The stage is connection and not capture: a start overtaken by a stop is reported apart
        // from one that the capture failed.
        EXPECT_EQ(failure.stage(), TranscriptionStartStage::connection);
        EXPECT_EQ(failure.code(), QStringLiteral("CONNECTION_CLOSED"));
    }
    testsupport::runFuture(stop);
    EXPECT_EQ(rig.host.channel().attemptId(), 0) << "no native start was made";
    EXPECT_FALSE(rig.recording());
}

TEST(AudioService, AHostFailureOfTheStartKeepsItsCode) {
    AudioRig rig;
    // The native domain and number do not become the code: the client sees STREAM_START_FAILED,
    // with no stop left pending.
    rig.host.backend->startError =
        host::NativeError(QStringLiteral("PulseAudio"), 5, QStringLiteral("No such entity"));
    const auto failure = rig.startFailure(true);
    EXPECT_EQ(failure.stage(), TranscriptionStartStage::capture);
    EXPECT_EQ(failure.code(), QStringLiteral("STREAM_START_FAILED"));
    EXPECT_FALSE(rig.recording());
    EXPECT_FALSE(rig.stopPending());
    EXPECT_TRUE(rig.audio->isCaptureStopConfirmed());
}

TEST(AudioService, AudioEventsArePcmBytesOrAnError) {
    QCborArray bytes{1, 2, 255};
    // 255 is the largest value a byte can hold, so 256 makes the whole list invalid instead of
    // being cut down to 0.
    QCborArray outOfRange{1, 256};
    QCborArray mixed{1, QStringLiteral("2")};
    struct Row {
        QCborValue event;
        // A set value means the event must be accepted, and `error` is then not looked at; an
        // empty array is accepted as zero bytes, which differs from nullopt.
        std::optional<QByteArray> bytes;
        QString error;
    };
    const std::vector<Row> rows{
        {QCborValue(QByteArray("\x01\x02", 2)), QByteArray("\x01\x02", 2), {}},
        {QCborValue(bytes), QByteArray("\x01\x02\xff", 3), {}},
        {QCborValue(QCborArray()), QByteArray(), {}},
        {QCborValue(QStringLiteral("pcm")), std::nullopt,
         QStringLiteral("Unexpected audio data type: String")},
        {QCborValue(nullptr), std::nullopt, QStringLiteral("Unexpected audio data type: Null")},
        {QCborValue(outOfRange), std::nullopt,
         QStringLiteral("Unexpected audio data type: List<int>")},
        {QCborValue(mixed), std::nullopt,
         QStringLiteral("Unexpected audio data type: List<String>")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event.toDiagnosticNotation().toStdString());
        const auto result = ScreenCaptureService::audioFromEvent(row.event);
        if (row.bytes) {
            ASSERT_TRUE(std::holds_alternative<QByteArray>(result));
            EXPECT_EQ(std::get<QByteArray>(result), *row.bytes);
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(result));
            EXPECT_EQ(std::get<QString>(result), row.error);
        }
    }
}

TEST(AudioService, AStopSendsTheAudioTheHostStillHeldWithTheRest) {
    AudioRig rig;
    rig.start(true);
    rig.barrier();
    // 1600 samples give 3200 bytes and the next 800 give 1600: 4800 in all, below the chunk size
    // of 6400, so nothing can go out before the stop.
    rig.emitAudio(0.25f, 1600); // a whole host piece of 100 ms: waits in the chunker
    rig.emitAudio(-0.5f, 800);  // 50 ms: still held by the host when the stop comes
    rig.stop();
    ASSERT_EQ(rig.frames.size(), 1u) << "the remainder goes out as one frame";
    ASSERT_EQ(rig.frames[0].size(), 4800);
    EXPECT_EQ(firstSample(rig.frames[0], 0), host::AudioSampleConverter::toInt16(0.25f));
    EXPECT_EQ(firstSample(rig.frames[0], 3200), host::AudioSampleConverter::toInt16(-0.5f));
    // 4798 is the last sample of the frame, so the host's held part arrived whole and after the
    // earlier piece.
    EXPECT_EQ(firstSample(rig.frames[0], 4798), host::AudioSampleConverter::toInt16(-0.5f));
    EXPECT_TRUE(rig.audio->isCaptureStopConfirmed());
}
