#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace host {

// Gathers the PCM of one recording on the capture thread into pieces of a fixed size, so the
// main thread is woken once a piece instead of once a server block. The partial piece is
// taken on the main thread once the recording has ended, and handed over before the stop
// completes; a recording replaced by another ends where the other's audio begins. Thread-safe.
class AudioPieceGatherer {
public:
    using PieceHandler = std::function<void(QByteArray piece)>;

    // How long a piece lasts: the realtime frame the library sends, so a piece never waits on
    // the main thread for a second one and the main thread wakes five times a second.
    static constexpr std::chrono::milliseconds kPieceDuration{200};

    // Bytes of `duration` of 16-bit PCM at `sampleRate` with `channels`, whole frames.
    static qsizetype pieceBytes(std::int64_t sampleRate, std::int64_t channels,
                                std::chrono::milliseconds duration = kPieceDuration);

    explicit AudioPieceGatherer(qsizetype pieceBytes);

    qsizetype pieceSize() const { return m_pieceBytes; }

    // Appends `pcm`; each piece this completes goes to `onPiece`, in order.
    void append(QByteArrayView pcm, const PieceHandler& onPiece);
    // What was gathered since the last whole piece; empty afterwards.
    QByteArray takeRest();
    // How long the audio still missing from the next whole piece lasts, at `bytesPerSecond`.
    std::chrono::microseconds untilWhole(std::int64_t bytesPerSecond);

    // The end of a recording: what it still holds, and how much of the stretch cut off had
    // already gone out in whole pieces.
    struct Ending {
        QByteArray rest;
        qsizetype alreadySent = 0;
    };
    // Ends the recording `overlap` bytes before the end of what was gathered (audio another
    // recording has too); later appends are dropped. None when it had ended already.
    std::optional<Ending> end(qsizetype overlap = 0);

private:
    const qsizetype m_pieceBytes;
    std::mutex m_mutex;
    QByteArray m_pending;
    bool m_ended = false;
};

} // namespace host
