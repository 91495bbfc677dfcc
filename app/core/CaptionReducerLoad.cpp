// The bulk path of the reducer: a whole stored session taken at once.
#include "app/core/CaptionReducer.h"

#include <algorithm>

void CaptionReducer::load(std::size_t count,
                          const std::function<CaptionSegment(std::size_t)>& take) {
    if (m_frozen) {
        return;
    }
    if (!m_entries.empty()) {
        // Later segments change rows already built: the incremental path keeps them right.
        for (std::size_t i = 0; i < count; ++i) {
            apply(take(i));
        }
        return;
    }
    // Nothing is held, so no row was built from any segment: all rows are built afresh.
    dropRowCache();
    m_built.reset();
    m_dirtyBlocks.clear();
    m_tailDirty = false;

    // The entries first, in first-acceptance order. The segments under one key meet the
    // same rule as in `apply`, in the same order; what a key ends with does not depend on
    // the other keys, and the indexes below depend only on those final values.
    m_byKey.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        CaptionSegment segment = take(i);
        const int held = entryFor(segment.key());
        if (held < 0) {
            m_byKey.insert(segment.key(), static_cast<int>(m_entries.size()));
            m_entries.push_back(Entry{std::move(segment), QString(), -1, Index::none});
            continue;
        }
        CaptionSegment& stored = m_entries[static_cast<std::size_t>(held)].segment;
        if (supersedes(stored, segment)) {
            stored = successor(stored, std::move(segment));
        }
    }

    // Then every index in one pass; entries come in ascending order, so each list stays
    // sorted as it grows.
    const int entries = static_cast<int>(m_entries.size());
    const auto sources = std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& entry) {
        return entry.segment.kind() == CaptionKind::source;
    });
    m_sources.reserve(static_cast<std::size_t>(sources));
    m_sourcesByItemKey.reserve(static_cast<qsizetype>(sources));
    m_bySource.reserve(static_cast<qsizetype>(entries - sources));
    for (int entry = 0; entry < entries; ++entry) {
        Entry& held = m_entries[static_cast<std::size_t>(entry)];
        m_byEpoch[held.segment.epoch()].push_back(entry);
        notePartial(entry);
        if (held.segment.kind() != CaptionKind::source) {
            fileTranslation(entry);
            continue;
        }
        held.sourceRow = static_cast<int>(m_sources.size());
        m_sources.push_back(entry);
        held.link = itemKeyOf(held.segment);
        if (!held.link.isNull()) {
            m_sourcesByItemKey[held.link].push_back(entry);
        }
    }
    // A translation's attachment depends only on which sources are held at the end.
    for (int entry = 0; entry < entries; ++entry) {
        if (m_entries[static_cast<std::size_t>(entry)].segment.kind() != CaptionKind::source &&
            !isAttached(entry)) {
            m_unattached.insert(m_unattached.end(), entry);
        }
    }
}
