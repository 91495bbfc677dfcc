#pragma once

#include <QByteArray>

#include <functional>

// Cuts a stream of PCM buffers into whole chunks of a fixed size; what is left over waits
// for the next buffer or for take().
class PcmChunker {
public:
    using ChunkHandler = std::function<void(const QByteArray&)>;

    explicit PcmChunker(qsizetype chunkSize)
        : m_chunkSize(chunkSize) {}

    // Appends `bytes` and hands every whole chunk to `onChunk`, oldest first.
    void append(const QByteArray& bytes, const ChunkHandler& onChunk);
    // The bytes still buffered; the buffer is empty afterwards.
    QByteArray take();
    void clear() { m_buffer.clear(); }
    qsizetype buffered() const { return m_buffer.size() - m_offset; }

private:
    qsizetype m_chunkSize;
    QByteArray m_buffer;
    qsizetype m_offset = 0;
};
