#include "app/core/CaptionReducer.h"

#include <algorithm>

namespace {

template <typename List> void insertSorted(List& list, int value) {
    list.insert(std::lower_bound(list.begin(), list.end(), value), value);
}

template <typename List> void eraseSorted(List& list, int value) {
    auto it = std::lower_bound(list.begin(), list.end(), value);
    if (it != list.end() && *it == value) {
        list.erase(it);
    }
}

// `key` becomes the equal text `index` already holds, when it holds one: one copy for both.
template <typename Hash> bool shareKeyOf(const Hash& index, QString& key) {
    const auto held = index.constFind(key);
    if (held == index.constEnd()) {
        return false;
    }
    key = held.key();
    return true;
}

template <typename List> const List& listIn(const QHash<QString, List>& index, const QString& key) {
    static const List kEmpty;
    auto it = index.constFind(key);
    return it == index.constEnd() ? kEmpty : *it;
}

} // namespace

QString CaptionReducer::itemKeyOf(const CaptionSegment& source) {
    return source.itemId()
               ? CaptionSegment::makeKey(source.epoch(), source.audioSource(), *source.itemId())
               : QString();
}

bool CaptionReducer::supersedes(const CaptionSegment& stored, const CaptionSegment& incoming) {
    return stored.kind() == incoming.kind() && stored.revision() < incoming.revision();
}

CaptionSegment CaptionReducer::successor(const CaptionSegment& stored, CaptionSegment incoming) {
    return stored.status() != CaptionStatus::partial ? stored.mergeMetadata(incoming)
                                                     : std::move(incoming);
}

bool CaptionReducer::apply(const CaptionSegment& segment) {
    if (m_frozen) {
        return false;
    }
    const int entry = entryFor(segment.key());
    if (entry < 0) {
        dropRowCache();
        addEntry(segment);
        return true;
    }
    const CaptionSegment& stored = m_entries[entry].segment;
    if (!supersedes(stored, segment)) {
        return false;
    }
    dropRowCache();
    CaptionSegment value = successor(stored, segment);
    // A new revision brings a key of its own (with its text in the same allocation): what
    // held the key of the revision before takes it, so that revision is freed whole.
    const bool newKey = !value.key().isSharedWith(stored.key());
    if (value.kind() == CaptionKind::source) {
        replaceSource(entry, std::move(value));
        if (newKey) {
            shareSourceKey(entry);
        }
    } else {
        replaceTranslation(entry, std::move(value));
    }
    return true;
}

int CaptionReducer::sourceFor(const QString& key) const {
    const int entry = entryFor(key);
    return entry >= 0 &&
                   m_entries[static_cast<std::size_t>(entry)].segment.kind() == CaptionKind::source
               ? entry
               : -1;
}

// The translations filed under a source's key, and their index, take the source's own copy.
void CaptionReducer::shareSourceKey(int source) {
    const QString& key = m_entries[static_cast<std::size_t>(source)].segment.key();
    const auto filed = m_bySource.find(key);
    if (filed == m_bySource.end() || filed.key().isSharedWith(key)) {
        return;
    }
    EntryList translations = std::move(*filed);
    m_bySource.erase(filed);
    for (const int translation : translations) {
        m_entries[static_cast<std::size_t>(translation)].link = key;
    }
    m_bySource.insert(key, std::move(translations));
}

void CaptionReducer::addEntry(const CaptionSegment& segment) {
    const int entry = static_cast<int>(m_entries.size());
    m_byKey.insert(segment.key(), entry);
    m_entries.push_back(Entry{segment, QString(), -1, Index::none});
    m_byEpoch[segment.epoch()].push_back(entry);
    Entry& added = m_entries.back();
    if (segment.kind() == CaptionKind::source) {
        added.sourceRow = static_cast<int>(m_sources.size());
        m_sources.push_back(entry);
        added.link = itemKeyOf(segment);
        if (!added.link.isNull()) {
            shareKeyOf(m_byPrevious, added.link);
            m_sourcesByItemKey[added.link].push_back(entry);
        }
        markSourceRow(added.sourceRow);
        shareSourceKey(entry);
        // Translations that waited for this source now belong to its row.
        for (int translation : listIn(m_bySource, segment.key())) {
            refreshAttachment(translation);
        }
        if (!added.link.isNull()) {
            for (int translation : listIn(m_byPrevious, added.link)) {
                refreshAttachment(translation);
            }
        }
        return;
    }
    fileTranslation(entry);
    markRowsHolding(entry);
    refreshAttachment(entry);
}

void CaptionReducer::replaceSource(int entry, CaptionSegment value) {
    Entry& stored = m_entries[entry];
    QString newItemKey = itemKeyOf(value);
    stored.segment = std::move(value);
    markSourceRow(stored.sourceRow);
    if (newItemKey == stored.link && newItemKey.isNull() == stored.link.isNull()) {
        return;
    }
    if (!newItemKey.isNull()) {
        shareKeyOf(m_byPrevious, newItemKey);
    }
    QString oldItemKey = std::exchange(stored.link, newItemKey);
    if (!oldItemKey.isNull()) {
        auto it = m_sourcesByItemKey.find(oldItemKey);
        if (it != m_sourcesByItemKey.end()) {
            eraseSorted(*it, entry);
            if (it->empty()) {
                m_sourcesByItemKey.erase(it);
            }
        }
        for (int translation : listIn(m_byPrevious, oldItemKey)) {
            refreshAttachment(translation);
        }
    }
    if (!newItemKey.isNull()) {
        insertSorted(m_sourcesByItemKey[newItemKey], entry);
        for (int translation : listIn(m_byPrevious, newItemKey)) {
            refreshAttachment(translation);
        }
    }
}

void CaptionReducer::replaceTranslation(int entry, CaptionSegment value) {
    markRowsHolding(entry);
    unfileTranslation(entry);
    m_entries[entry].segment = std::move(value);
    fileTranslation(entry);
    markRowsHolding(entry);
    refreshAttachment(entry);
}

void CaptionReducer::fileTranslation(int entry) {
    Entry& translation = m_entries[entry];
    const CaptionSegment& segment = translation.segment;
    // The key a source or an earlier translation already holds, when one does: one text for
    // all of them.
    if (const auto sourceId = segment.sourceSegmentId()) {
        translation.index = Index::bySource;
        translation.link =
            CaptionSegment::makeKey(segment.epoch(), segment.audioSource(), *sourceId);
        if (const int source = sourceFor(translation.link); source >= 0) {
            translation.link = m_entries[static_cast<std::size_t>(source)].segment.key();
        } else {
            shareKeyOf(m_bySource, translation.link);
        }
        insertSorted(m_bySource[translation.link], entry);
    } else if (const auto previousId = segment.previousItemId()) {
        translation.index = Index::byPrevious;
        translation.link =
            CaptionSegment::makeKey(segment.epoch(), segment.audioSource(), *previousId);
        if (!shareKeyOf(m_sourcesByItemKey, translation.link)) {
            shareKeyOf(m_byPrevious, translation.link);
        }
        insertSorted(m_byPrevious[translation.link], entry);
    } else {
        translation.index = Index::none;
        translation.link.clear();
    }
}

void CaptionReducer::unfileTranslation(int entry) {
    Entry& translation = m_entries[entry];
    auto* index = translation.index == Index::bySource     ? &m_bySource
                  : translation.index == Index::byPrevious ? &m_byPrevious
                                                           : nullptr;
    if (index) {
        auto it = index->find(translation.link);
        if (it != index->end()) {
            eraseSorted(*it, entry);
            if (it->empty()) {
                index->erase(it);
            }
        }
    }
    translation.index = Index::none;
    translation.link.clear();
}

bool CaptionReducer::isAttached(int translation) const {
    const Entry& entry = m_entries[translation];
    switch (entry.index) {
    case Index::bySource: {
        return sourceFor(entry.link) >= 0;
    }
    case Index::byPrevious:
        return m_sourcesByItemKey.contains(entry.link);
    case Index::none:
        break;
    }
    return false;
}

void CaptionReducer::refreshAttachment(int translation) {
    const bool attached = isAttached(translation);
    const bool listed = m_unattached.count(translation) > 0;
    if (attached && listed) {
        m_unattached.erase(translation);
        m_tailDirty = true;
    } else if (!attached && !listed) {
        m_unattached.insert(translation);
        m_tailDirty = true;
    }
}

void CaptionReducer::markRowsHolding(int translation) {
    if (!m_built) {
        return; // nothing built yet: the next rows() builds every row anyway
    }
    const Entry& entry = m_entries[translation];
    if (m_unattached.count(translation) > 0) {
        m_tailDirty = true;
    }
    if (entry.index == Index::bySource) {
        if (const int source = sourceFor(entry.link); source >= 0) {
            markSourceRow(m_entries[static_cast<std::size_t>(source)].sourceRow);
        }
    } else if (entry.index == Index::byPrevious) {
        for (int source : listIn(m_sourcesByItemKey, entry.link)) {
            markSourceRow(m_entries[source].sourceRow);
        }
    }
}

void CaptionReducer::markSourceRow(std::ptrdiff_t row) {
    if (!m_built) {
        return;
    }
    m_dirtyBlocks.insert(static_cast<std::size_t>(row) / CaptionRowList::kBlockSize);
}

CaptionRow CaptionReducer::buildSourceRow(int entry) const {
    const Entry& source = m_entries[entry];
    std::vector<CaptionSegment> translations;
    const auto& bySource = listIn(m_bySource, source.segment.key());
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
    const std::size_t blockCount = (m_sources.size() + blockSize - 1) / blockSize;
    storage->sourceBlocks.reserve(blockCount);
    for (std::size_t block = 0; block < blockCount; ++block) {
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
    const int entry = entryFor(key);
    return entry < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(entry));
}

std::vector<std::size_t> CaptionReducer::partialPositions() const {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].segment.status() == CaptionStatus::partial) {
            positions.push_back(i);
        }
    }
    return positions;
}

// The two texts are read from the indexes the rows are built from, so a whole stored
// session gives its texts without building a row.
QString CaptionReducer::originalText() {
    // Only source rows have original text.
    QString joined;
    for (int entry : m_sources) {
        const QString& text = m_entries[entry].segment.text();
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
    static const EntryList kNone;
    for (int entry : m_sources) {
        const Entry& source = m_entries[entry];
        addRow(listIn(m_bySource, source.segment.key()),
               source.link.isNull() ? kNone : listIn(m_byPrevious, source.link));
    }
    for (int translation : m_unattached) {
        addRow(EntryList{translation}, kNone);
    }
    return joined;
}

void CaptionReducer::downgradePartials(std::optional<qint64> epoch) {
    const auto downgrade = [this](int i) {
        Entry& entry = m_entries[static_cast<std::size_t>(i)];
        if (entry.segment.status() != CaptionStatus::partial) {
            return;
        }
        // Only the status changes, so every index stays as it is.
        entry.segment = entry.segment.withStatus(CaptionStatus::incomplete);
        if (entry.segment.kind() == CaptionKind::source) {
            markSourceRow(entry.sourceRow);
        } else {
            markRowsHolding(i);
        }
    };
    if (epoch) {
        const auto found = m_byEpoch.constFind(*epoch);
        if (found != m_byEpoch.constEnd()) {
            for (const int i : *found) {
                downgrade(i);
            }
        }
        return;
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        downgrade(static_cast<int>(i));
    }
}

void CaptionReducer::freeze() {
    if (m_frozen) {
        return;
    }
    dropRowCache();
    downgradePartials(std::nullopt);
    m_frozen = true;
}

void CaptionReducer::interruptEpoch(qint64 epoch) {
    if (m_frozen) {
        return;
    }
    dropRowCache();
    downgradePartials(epoch);
}
