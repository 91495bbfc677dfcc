/*
 * Converts the sample blocks of system-audio streams, gathers them into pieces and hands these to
 * one listener on the main thread, joining a replaced recording to its successor. The sample
 * handler set in make posts each whole piece through the application's event queue to deliver,
 * which sorts pieces by recording number. A recording is numbered and given its gatherer by make,
 * then installed with hold or takeOver.
 */
#include "host/SystemAudioRecordings.h"

#include "host/AudioPieceGatherer.h"
#include "host/AudioSampleConverter.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QPointer>

#include <optional>
#include <utility>

namespace {
// Hands a finished piece to the main thread; the recordings are looked at only there.
void postRecordingPiece(const QPointer<host::SystemAudioRecordings>& target,
                        std::uint64_t recording, QByteArray piece,
                        void (host::SystemAudioRecordings::*deliver)(std::uint64_t,
                                                                     const QByteArray&)) {
    // The application is the context object, so the posting thread never has to dereference a
    // pointer the main thread may be clearing. Queued calls to one receiver run in the order
    // posted, which keeps the pieces in sequence.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, recording, piece = std::move(piece), deliver] {
            if (target) {
                (target.data()->*deliver)(recording, piece);
            }
        },
        Qt::QueuedConnection);
}
} // namespace

namespace host {

SystemAudioRecordings::SystemAudioRecordings(CaptureBackend& backend,
                                             FailureHandlerFactory failureHandlerFor,
                                             QObject* parent)
    : QObject(parent)
    , m_backend(backend)
    , m_failureHandlerFor(std::move(failureHandlerFor)) {}

SystemAudioRecordings::~SystemAudioRecordings() {
    // Released directly rather than through releaseRetiring: a rest posted now would find its
    // target gone.
    if (m_retiring.stream) {
        m_retiring.stream->release();
    }
    if (m_held) {
        m_held->release();
    }
}

std::shared_ptr<CaptureStream> SystemAudioRecordings::make(const StreamRequest& request,
                                                           std::uint64_t& recording,
                                                           bool followsHeld) {
    std::shared_ptr<CaptureStream> stream = m_backend.createStream(request);
    if (!stream) {
        return nullptr;
    }
    // Counted only once a stream exists. The first number is 1, so no piece can match the initial
    // 0 of m_heldRecording.
    recording = ++m_lastRecording;
    auto pieces = std::make_shared<AudioPieceGatherer>(
        AudioPieceGatherer::pieceBytes(std::int64_t(request.sampleRate), request.channels));
    // Kept because hold and takeOver are given no gatherer; hold pairs its stream with whichever
    // is newest, so it must come before the next make.
    m_newestPieces = pieces;
    QPointer<SystemAudioRecordings> target(this);
    // The handler touches captured values only, not members. The gatherer to end is the one held
    // at the time of make, whatever is installed later. 48000 Hz with 2 channels gives 192000
    // bytes per second.
    stream->setHandlers(
        [target, channels = request.channels, id = recording, pieces,
         replaced = followsHeld ? m_heldPieces : nullptr, replacedId = m_heldRecording,
         bytesPerSecond = std::int64_t(request.sampleRate) * request.channels *
                          2](const SampleBlock& block) mutable {
            auto chunk = AudioSampleConverter::convertSampleBlock(block, channels);
            if (!chunk) {
                return pieces->untilWhole(bytesPerSecond);
            }
            QByteArrayView audio(*chunk);
            // Both recordings are read in the order the server sent them: the replaced one
            // has been read up to about where this first audio ends. It ends where this
            // begins; its tail goes out first, and what it sent of this stretch is skipped.
            if (replaced) {
                // The exchange clears `replaced`, so only the first converted audio ends the old
                // recording; a block that gave none leaves it for the next.
                if (auto ending = std::exchange(replaced, nullptr)->end(audio.size())) {
                    if (!ending->rest.isEmpty()) {
                        postRecordingPiece(target, replacedId, std::move(ending->rest),
                                           &SystemAudioRecordings::deliver);
                    }
                    // With 3840 bytes of first audio and alreadySent at 960, the first 960 are
                    // skipped and 2880 are gathered.
                    audio = audio.sliced(ending->alreadySent);
                }
            }
            pieces->append(audio, [&target, id](QByteArray piece) {
                postRecordingPiece(target, id, std::move(piece), &SystemAudioRecordings::deliver);
            });
            return pieces->untilWhole(bytesPerSecond);
        },
        m_failureHandlerFor(stream));
    return stream;
}

void SystemAudioRecordings::hold(std::shared_ptr<CaptureStream> stream,
                                 const StreamRequest& request, std::uint64_t recording) {
    m_held = std::move(stream);
    m_heldRequest = request;
    m_heldRecording = recording;
    m_heldPieces = m_held ? m_newestPieces : nullptr;
}

void SystemAudioRecordings::takeOver(std::shared_ptr<CaptureStream> stream,
                                     const StreamRequest& request, std::uint64_t recording) {
    // Only the last recording replaced waits for its successor's audio.
    releaseRetiring();
    // The old number and gatherer are read here, before the lines below overwrite them.
    m_retiring = {std::exchange(m_held, std::move(stream)), m_heldRecording, m_heldPieces};
    m_heldRequest = request;
    m_heldRecording = recording;
    // The successor is always the newest recording made.
    m_heldPieces = recording == m_lastRecording ? m_newestPieces : nullptr;
}

void SystemAudioRecordings::releaseRetiring() {
    // Emptying the stream first makes a repeated call do nothing. The number stays in m_retiring,
    // because the rest posted by endAudio arrives later and deliver must still recognise it.
    if (std::shared_ptr<CaptureStream> stream = std::exchange(m_retiring.stream, nullptr)) {
        stream->release();
        endAudio({m_retiring.recording, m_retiring.pieces});
    }
}

void SystemAudioRecordings::flushRest(const Audio& audio) {
    if (!audio.pieces) {
        return;
    }
    // The gatherer is not ended here, so a successor can still cut it afterwards.
    QByteArray rest = audio.pieces->takeRest();
    if (!rest.isEmpty()) {
        postRecordingPiece(QPointer<SystemAudioRecordings>(this), audio.recording, std::move(rest),
                           &SystemAudioRecordings::deliver);
    }
}

void SystemAudioRecordings::endAudio(const Audio& audio) {
    if (!audio.pieces) {
        return;
    }
    if (std::optional<AudioPieceGatherer::Ending> ending = audio.pieces->end();
        ending && !ending->rest.isEmpty()) {
        postRecordingPiece(QPointer<SystemAudioRecordings>(this), audio.recording,
                           std::move(ending->rest), &SystemAudioRecordings::deliver);
    }
}

// onArrival runs before the comparison because it may call takeOver. With 3 held, a piece of 4
// arrives, the handler installs 4, and the piece then passes as held while 3 is released. Pieces
// of 3 still queued pass as retiring; one of 2 is dropped.
void SystemAudioRecordings::deliver(std::uint64_t recording, const QByteArray& piece) {
    if (onArrival) {
        onArrival(recording);
    }
    if (recording == m_heldRecording) {
        // All the replaced recording sends comes ahead of its successor's audio.
        releaseRetiring();
    } else if (recording != m_retiring.recording) {
        return;
    }
    if (onAudio) {
        onAudio(piece);
    }
}

} // namespace host
