/*
 * Cuts a stream of PCM blocks of varying length into equal pieces. append fills m_pending and
 * hands it on when full; takeRest and end collect what is left over, under the same mutex.
 */
#include "host/AudioPieceGatherer.h"

#include <algorithm>

namespace host {

qsizetype AudioPieceGatherer::pieceBytes(std::int64_t sampleRate, std::int64_t channels,
                                         std::chrono::milliseconds duration) {
    // At 48000 Hz, stereo and 200 ms this is 9600 frames, or 38400 bytes.
    const std::int64_t frames = std::max<std::int64_t>(1, sampleRate * duration.count() / 1000);
    return static_cast<qsizetype>(frames * std::max<std::int64_t>(1, channels) * 2);
}

AudioPieceGatherer::AudioPieceGatherer(qsizetype pieceBytes)
    : m_pieceBytes(std::max<qsizetype>(1, pieceBytes)) {}

void AudioPieceGatherer::append(QByteArrayView pcm, const PieceHandler& onPiece) {
    // Held while onPiece runs, which keeps pieces in order; the handler must not call back into
    // this object, or it would deadlock.
    const std::lock_guard lock(m_mutex);
    if (m_ended) {
        return;
    }
    while (!pcm.isEmpty()) {
        // Handing a piece on takes its storage along, so each new piece reserves its own once.
        if (m_pending.capacity() < m_pieceBytes) {
            m_pending.reserve(m_pieceBytes);
        }
        const qsizetype take = std::min(pcm.size(), m_pieceBytes - m_pending.size());
        m_pending.append(pcm.first(take));
        pcm = pcm.sliced(take);
        if (m_pending.size() == m_pieceBytes) {
            onPiece(std::exchange(m_pending, QByteArray()));
        }
    }
}

std::chrono::microseconds AudioPieceGatherer::untilWhole(std::int64_t bytesPerSecond) {
    const std::lock_guard lock(m_mutex);
    if (bytesPerSecond <= 0) {
        return std::chrono::microseconds::zero();
    }
    const std::int64_t missing = m_pieceBytes - m_pending.size();
    // Rounded up so a wait is not too short: 1 byte at 192000 bytes a second gives 6 microseconds,
    // not 5.
    return std::chrono::microseconds((missing * 1'000'000 + bytesPerSecond - 1) / bytesPerSecond);
}

QByteArray AudioPieceGatherer::takeRest() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_pending, QByteArray());
}

std::optional<AudioPieceGatherer::Ending> AudioPieceGatherer::end(qsizetype overlap) {
    const std::lock_guard lock(m_mutex);
    if (m_ended) {
        return std::nullopt;
    }
    m_ended = true;
    // With 1000 bytes pending and an overlap of 1500, all 1000 are cut and 500 are reported as
    // already sent.
    const qsizetype cut = std::clamp<qsizetype>(overlap, 0, m_pending.size());
    m_pending.chop(cut);
    return Ending{std::exchange(m_pending, QByteArray()), std::max<qsizetype>(0, overlap - cut)};
}

} // namespace host
