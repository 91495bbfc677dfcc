/*
 * Turns the reducer's entries and indexes into display rows, segment copies and joined texts.
 * `rows` returns the cached list or assembles a new one, sharing the blocks of the last build that
 * no change marked and filling the others through `buildSourceRow`; that result is then the base
 * of the next build. Source rows come first, in the order of `m_sources`, then unattached
 * translations, and the translated text follows the same order. The segment readers go straight to
 * the entries and leave the row cache alone.
 */
#include "app/core/CaptionReducer.h"

// What the reducer holds, read out: its rows, its segments and the texts of a history entry.

CaptionRow CaptionReducer::buildSourceRow(int entry) const {
    const Entry& source = m_entries[entry];
    std::vector<CaptionSegment> translations;
    const auto& bySource = listIn(m_bySource, source.segment.key());
    // With a null link, the list looked up here is left out of both the reserved size and the
    // copying below, so such a source shows only the translations filed under its own key.
    const auto& byPrevious =
        source.link.isNull() ? listIn(m_byPrevious, QString()) : listIn(m_byPrevious, source.link);
    translations.reserve(bySource.size() + (source.link.isNull() ? 0 : byPrevious.size()));
    for (int translation : bySource) {
        translations.push_back(m_entries[translation].segment);
    }
    if (!source.link.isNull()) {
        for (int translation : byPrevious) {
            translations.push_back(m_entries[translation].segment);
        }
    }
    return CaptionRow(source.segment, std::move(translations));
}

CaptionRowList CaptionReducer::rows() {
    if (m_rowCache) {
        return *m_rowCache;
    }
    auto storage = std::make_shared<CaptionRowList::Storage>();
    const std::size_t blockSize = CaptionRowList::kBlockSize;
    // Rounds up, so a partly filled last block counts: 130 sources give 193 / 64 = 3 blocks, the
    // last with 2 rows.
    const std::size_t blockCount = (m_sources.size() + blockSize - 1) / blockSize;
    storage->sourceBlocks.reserve(blockCount);
    for (std::size_t block = 0; block < blockCount; ++block) {
        // A block is shared only when the last build had it and no change marked it. A partly
        // filled last block would be shared at its old length, so a new source's row must have its
        // block marked, or the row would be missing.
        if (m_built && block < m_built->sourceBlocks.size() && m_dirtyBlocks.count(block) == 0) {
            storage->sourceBlocks.push_back(m_built->sourceBlocks[block]);
            continue;
        }
        auto rows = std::make_shared<CaptionRowList::Block>();
        const std::size_t end = std::min(m_sources.size(), (block + 1) * blockSize);
        rows->reserve(end - block * blockSize);
        for (std::size_t row = block * blockSize; row < end; ++row) {
            rows->push_back(buildSourceRow(m_sources[row]));
        }
        storage->sourceBlocks.push_back(std::move(rows));
    }
    storage->sourceRowCount = m_sources.size();
    // The tail is shared or rebuilt whole, never in part; walking the set gives its rows in
    // ascending entry order.
    if (m_built && !m_tailDirty) {
        storage->tail = m_built->tail;
    } else {
        auto tail = std::make_shared<CaptionRowList::Block>();
        tail->reserve(m_unattached.size());
        for (int translation : m_unattached) {
            tail->emplace_back(std::nullopt,
                               std::vector<CaptionSegment>{m_entries[translation].segment});
        }
        storage->tail = std::move(tail);
    }
    // The marks tell how the entries differ from `m_built`, so both are renewed together: clearing
    // the marks without keeping this storage would let the next build share outdated blocks.
    m_dirtyBlocks.clear();
    m_tailDirty = false;
    m_built = storage;
    m_rowCache = CaptionRowList(storage, 0, storage->size());
    return *m_rowCache;
}

CaptionRowList CaptionReducer::visibleRows() {
    return rows().last(kVisibleRowLimit);
}

std::vector<CaptionSegment> CaptionReducer::segments() const {
    std::vector<CaptionSegment> result;
    result.reserve(m_entries.size());
    for (const auto& entry : m_entries) {
        result.push_back(entry.segment);
    }
    return result;
}

std::vector<CaptionSegment> CaptionReducer::segmentsOfEpoch(qint64 epoch) const {
    std::vector<CaptionSegment> result;
    const auto found = m_byEpoch.constFind(epoch);
    if (found == m_byEpoch.constEnd()) {
        return result;
    }
    result.reserve(found->size());
    for (const int entry : *found) {
        result.push_back(m_entries[static_cast<std::size_t>(entry)].segment);
    }
    return result;
}

const CaptionSegment* CaptionReducer::segmentFor(const QString& key) const {
    const int entry = entryFor(key);
    return entry < 0 ? nullptr : &m_entries[static_cast<std::size_t>(entry)].segment;
}

std::optional<std::size_t> CaptionReducer::positionOf(const QString& key) const {
    // An entry's number is also its place in `segments()`, as both count `m_entries` from the
    // front.
    const int entry = entryFor(key);
    return entry < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(entry));
}

std::vector<std::size_t> CaptionReducer::partialPositions() const {
    return std::vector<std::size_t>(m_partials.begin(), m_partials.end());
}

// The two texts are read from the indexes the rows are built from, so a whole stored
// session gives its texts without building a row.
QString CaptionReducer::originalText() {
    // Only source rows have original text.
    QString joined;
    for (int entry : m_sources) {
        const QString& text = m_entries[entry].segment.text();
        // Skipped before the separator is added, so an empty text leaves no blank line: "a", "",
        // "b" give "a" and "b" on adjoining lines.
        if (text.isEmpty()) {
            continue;
        }
        if (!joined.isEmpty()) {
            joined += QLatin1Char('\n');
        }
        joined += text;
    }
    return joined;
}

QString CaptionReducer::translatedText() {
    QString joined;
    bool first = true;
    // One row's translations joined by line feeds, as `CaptionRow::translated` joins them;
    // a row whose joined text is empty is left out.
    auto addRow = [&](const EntryList& bySource, const EntryList& byPrevious) {
        const std::size_t count = bySource.size() + byPrevious.size();
        if (count == 0) {
            return;
        }
        // Only a lone empty translation makes a row's joined text empty. With two or more, the
        // line feeds between them count as text, so "" and "b" still give a row: an empty line,
        // then "b".
        if (count == 1) {
            const int only = bySource.empty() ? byPrevious.front() : bySource.front();
            if (m_entries[only].segment.text().isEmpty()) {
                return;
            }
        }
        if (!first) {
            joined += QLatin1Char('\n');
        }
        first = false;
        bool firstInRow = true;
        // The same order as in `buildSourceRow`: translations filed by source key first, then
        // those filed by item key.
        for (const auto* list : {&bySource, &byPrevious}) {
            for (int translation : *list) {
                if (!firstInRow) {
                    joined += QLatin1Char('\n');
                }
                firstInRow = false;
                joined += m_entries[translation].segment.text();
            }
        }
    };
    // A named object, as `addRow` takes references and the choice below then yields a reference to
    // a list instead of a copy.
    static const EntryList kNone;
    for (int entry : m_sources) {
        const Entry& source = m_entries[entry];
        addRow(listIn(m_bySource, source.segment.key()),
               source.link.isNull() ? kNone : listIn(m_byPrevious, source.link));
    }
    // Each unattached translation is a row of its own, as in the tail that `rows` builds.
    for (int translation : m_unattached) {
        addRow(EntryList{translation}, kNone);
    }
    return joined;
}
