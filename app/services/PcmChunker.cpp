/*
 * Buffers incoming bytes and passes them on in equal chunks, with m_offset marking how much of the
 * buffer is already handed out.
 */
#include "app/services/PcmChunker.h"

void PcmChunker::append(const QByteArray& bytes, const ChunkHandler& onChunk) {
    m_buffer.append(bytes);
    // With a chunk size of 4, 3 bytes waiting and 6 arriving, two chunks go out and 1 byte stays.
    while (m_buffer.size() - m_offset >= m_chunkSize) {
        const QByteArray chunk = m_buffer.mid(m_offset, m_chunkSize);
        m_offset += m_chunkSize;
        onChunk(chunk);
    }
    // Drop the consumed front once, not per chunk.
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
}

QByteArray PcmChunker::take() {
    QByteArray rest = m_buffer.mid(m_offset);
    m_buffer.clear();
    m_offset = 0;
    return rest;
}
