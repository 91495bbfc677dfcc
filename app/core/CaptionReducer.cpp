/*
 * Merges incoming caption segments into a table of entries, addressed by position, in which a
 * newer revision replaces an older one with the same key. Sources and translations may arrive in
 * either order, so translations are filed under the key they wait for, and those without a source
 * are kept in m_unattached. Each change marks only the affected row blocks or the tail as dirty.
 * freeze and interruptEpoch turn partial segments incomplete, and after freeze apply accepts
 * nothing more.
 */
#include "app/core/CaptionReducer.h"

#include <algorithm>
#include <utility>

namespace {

// The list must already be ascending. Duplicates are not checked for, so callers remove an entry
// from its old list before filing it again.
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

} // namespace

// Returns a shared empty list for an unknown key, so callers can loop without a check. The
// reference points into the index, so the index must not change during such a loop;
// refreshAttachment leaves the indexes alone.
const CaptionReducer::EntryList& CaptionReducer::listIn(const QHash<QString, EntryList>& index,
                                                        const QString& key) {
    static const EntryList kEmpty;
    auto it = index.constFind(key);
    return it == index.constEnd() ? kEmpty : *it;
}

// A null string means that the source has no item id, and callers test for it with isNull.
QString CaptionReducer::itemKeyOf(const CaptionSegment& source) {
    return source.itemId()
               ? CaptionSegment::makeKey(source.epoch(), source.audioSource(), *source.itemId())
               : QString();
}

// The revision must be strictly higher: with revision 3 stored, another 3 is refused and 4 is
// accepted. A segment of the other kind under the same key is refused whatever its revision.
bool CaptionReducer::supersedes(const CaptionSegment& stored, const CaptionSegment& incoming) {
    return stored.kind() == incoming.kind() && stored.revision() < incoming.revision();
}

// Only a partial segment is replaced outright. Once it has any other status, the stored segment
// stays the base and the newcomer is merged in through mergeMetadata.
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
    // newKey is worked out before this point because `stored` refers to the entry itself and would
    // show the new value after the replacement.
    if (value.kind() == CaptionKind::source) {
        replaceSource(entry, std::move(value));
        if (newKey) {
            shareSourceKey(entry);
        }
    } else {
        replaceTranslation(entry, std::move(value));
    }
    notePartial(entry);
    return true;
}

void CaptionReducer::notePartial(int entry) {
    if (m_entries[static_cast<std::size_t>(entry)].segment.status() == CaptionStatus::partial) {
        m_partials.insert(entry);
    } else {
        m_partials.erase(entry);
    }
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
    // The equal key is taken out and inserted again because QHash keeps its old key object when
    // only the value changes. The links of the filed translations move to the new copy as well;
    // their text is unchanged, so lookups still match.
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

// The new position is the highest so far, so appending it to a list keeps that list in ascending
// order.
void CaptionReducer::addEntry(const CaptionSegment& segment) {
    const int entry = static_cast<int>(m_entries.size());
    m_byKey.insert(segment.key(), entry);
    m_entries.push_back(Entry{segment, QString(), -1, Index::none});
    m_byEpoch[segment.epoch()].push_back(entry);
    notePartial(entry);
    Entry& added = m_entries.back();
    if (segment.kind() == CaptionKind::source) {
        // A source's row number is its place in order of arrival, and later revisions keep it.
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
    // Filing comes first because the two calls after it read the link and index it sets.
    fileTranslation(entry);
    markRowsHolding(entry);
    refreshAttachment(entry);
}

void CaptionReducer::replaceSource(int entry, CaptionSegment value) {
    Entry& stored = m_entries[entry];
    QString newItemKey = itemKeyOf(value);
    stored.segment = std::move(value);
    markSourceRow(stored.sourceRow);
    // A null string compares equal to an empty one, so isNull is compared too, to tell "no item
    // id" from an empty key.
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
            // An empty list must not stay behind: isAttached only asks whether the key exists and
            // would still count the translations as attached.
            if (it->empty()) {
                m_sourcesByItemKey.erase(it);
            }
        }
        // Runs after the source has left the old key. Translations waiting on that key stay
        // attached only if another source still has it.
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

// Rows are marked twice: before unfiling, through the old link, and after filing, through the new
// one. If a revision moves a translation from source A to source B, both rows are rebuilt; without
// the first call A's row would keep the old text.
void CaptionReducer::replaceTranslation(int entry, CaptionSegment value) {
    markRowsHolding(entry);
    unfileTranslation(entry);
    m_entries[entry].segment = std::move(value);
    fileTranslation(entry);
    markRowsHolding(entry);
    refreshAttachment(entry);
}

// A source segment id takes precedence over a previous item id, so a translation with both is
// filed only under the first. With neither it has no link and counts as unattached.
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

// Looks the entry up by its stored link, not by the ids in its segment, and clears the link only
// afterwards.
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

// A segment key leads to at most one entry, which must be a source; an item key may be shared by
// several sources, and one is enough.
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

// Brings m_unattached into line with isAttached. The tail is marked only when membership changes,
// so repeated calls cost no rebuild.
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
    // An unattached translation shows in the tail, so a change to its content marks the tail even
    // though its membership stays the same.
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
    // Rows are rebuilt by block: rows 0 to kBlockSize - 1 mark block 0, and row kBlockSize marks
    // block 1. The set absorbs repeated marks.
    m_dirtyBlocks.insert(static_cast<std::size_t>(row) / CaptionRowList::kBlockSize);
}

// With an epoch only the entries of that epoch are visited, without one all partial entries. A
// downgraded entry keeps its revision, so a later one is still accepted, but successor then merges
// it instead of replacing the text outright.
void CaptionReducer::downgradePartials(std::optional<qint64> epoch) {
    const auto downgrade = [this](int i) {
        Entry& entry = m_entries[static_cast<std::size_t>(i)];
        // An epoch's list holds entries of every status, so the finished ones are skipped here.
        if (entry.segment.status() != CaptionStatus::partial) {
            return;
        }
        // Only the status changes, so every index stays as it is.
        entry.segment = entry.segment.withStatus(CaptionStatus::incomplete);
        m_partials.erase(i);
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
    // The set is moved out first because downgrade erases from m_partials, which would invalidate
    // the loop's iterator.
    const std::set<int> partials = std::exchange(m_partials, {});
    for (const int i : partials) {
        downgrade(i);
    }
}

// A second call does nothing. The flag also stops apply and interruptEpoch, so entries keep the
// state the downgrade left them in.
void CaptionReducer::freeze() {
    if (m_frozen) {
        return;
    }
    dropRowCache();
    downgradePartials(std::nullopt);
    m_frozen = true;
}

// Partials of other epochs stay partial and can go on receiving revisions; an unknown epoch
// changes no entry.
void CaptionReducer::interruptEpoch(qint64 epoch) {
    if (m_frozen) {
        return;
    }
    dropRowCache();
    downgradePartials(epoch);
}
