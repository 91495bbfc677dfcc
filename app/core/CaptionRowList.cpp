/*
 * Finds a window's row in shared storage: positions below the source row count lead to a block,
 * later ones to the tail.
 */
#include "app/core/CaptionRowList.h"

CaptionRowList::CaptionRowList(std::shared_ptr<const Storage> storage, std::size_t begin,
                               std::size_t end)
    : m_storage(std::move(storage))
    , m_begin(begin)
    , m_end(end) {}

const CaptionRow& CaptionRowList::operator[](std::size_t index) const {
    const std::size_t absolute = m_begin + index;
    if (absolute < m_storage->sourceRowCount) {
        // Relies on every block before the last being full: row 130 is block 2, place 2.
        return (*m_storage->sourceBlocks[absolute / kBlockSize])[absolute % kBlockSize];
    }
    return (*m_storage->tail)[absolute - m_storage->sourceRowCount];
}

CaptionRowList CaptionRowList::last(std::size_t count) const {
    if (count >= size()) {
        return *this;
    }
    return CaptionRowList(m_storage, m_end - count, m_end);
}
