#pragma once

#include "app/core/CaptionReducerKeyIndex.h"
#include "app/core/CaptionRowList.h"
#include "app/models/CaptionSegment.h"

#include <QHash>
#include <QString>
#include <QVarLengthArray>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// Holds the caption segments of one session (one per key, newest revision, settled text
// protected) and forms the display rows from them. UI thread only; once frozen, its segments
// never change and may be read on another thread (`segments`, `segmentCount`).
//
// Rows are kept incrementally: every change marks only the rows it can touch, and the next
// `rows()` rebuilds just the blocks holding those rows, so the cost of a change does not
// grow with the session.
class CaptionReducer {
public:
    static constexpr std::size_t kVisibleRowLimit = 150;

    // True when the segment was taken: not frozen, no other kind under its key and a
    // strictly newer revision.
    bool apply(const CaptionSegment& segment);
    // The same state as applying the `count` segments that `take(i)` gives, each once, in
    // order of `i`, one by one. On a reducer that holds nothing yet (a stored session read
    // back) the segments are moved in and every index is built once at the end rather than
    // kept up to date segment by segment.
    void load(std::size_t count, const std::function<CaptionSegment(std::size_t)>& take);

    // Cached until the next change.
    CaptionRowList rows();
    // The last 150 rows.
    CaptionRowList visibleRows();
    // The current segments in first-acceptance order.
    std::vector<CaptionSegment> segments() const;
    // The current segments of `epoch` in first-acceptance order; costs what the epoch holds.
    std::vector<CaptionSegment> segmentsOfEpoch(qint64 epoch) const;
    std::size_t segmentCount() const { return m_entries.size(); }
    // Where `key` stands in `segments()`, or none; a key keeps its place for good.
    std::optional<std::size_t> positionOf(const QString& key) const;
    // The places in `segments()` of the partial segments, ascending: what `freeze` changes.
    // Costs what is partial, not what the session holds.
    std::vector<std::size_t> partialPositions() const;
    // The current segment under `key`, or null; valid until the next change.
    const CaptionSegment* segmentFor(const QString& key) const;

    QString originalText();
    QString translatedText();

    // Every partial segment becomes incomplete and nothing is accepted any more.
    void freeze();
    bool frozen() const { return m_frozen; }
    // The partial segments of `epoch` become incomplete.
    void interruptEpoch(qint64 epoch);

private:
    enum class Index { none, bySource, byPrevious };
    // Entry numbers, ascending. Most keys file one entry: it is held in place.
    using EntryList = QVarLengthArray<int, 1>;
    // The entries filed under `key` in `index`; none when it has none.
    static const EntryList& listIn(const QHash<QString, EntryList>& index, const QString& key);

    // Kept small: a long session holds one per segment. Its key is the segment's own.
    struct Entry {
        CaptionSegment segment;
        // Sources: the key formed from their item id (null when none). Translations: the key
        // they are filed under in `index`. One field for both, as a key keeps its kind.
        QString link;
        // Sources: their row.
        int sourceRow = -1;
        // Translations: the index they are filed under.
        Index index = Index::none;
    };

    // Under one key: `incoming` replaces `stored` only with the same kind and a strictly
    // newer revision, and a settled segment then keeps its identity, text and status.
    static bool supersedes(const CaptionSegment& stored, const CaptionSegment& incoming);
    static CaptionSegment successor(const CaptionSegment& stored, CaptionSegment incoming);
    // A source's own item key (epoch, audio source, item id); null when it has no item id.
    static QString itemKeyOf(const CaptionSegment& source);

    void addEntry(const CaptionSegment& segment);
    // The entry under `key`, or -1.
    int entryFor(const QString& key) const {
        return m_byKey.find(key, [this](int entry) -> const QString& {
            return m_entries[static_cast<std::size_t>(entry)].segment.key();
        });
    }
    // The source entry under `key`, or -1.
    int sourceFor(const QString& key) const;
    void shareSourceKey(int source);
    void replaceSource(int entry, CaptionSegment value);
    void replaceTranslation(int entry, CaptionSegment value);
    void fileTranslation(int entry);
    void unfileTranslation(int entry);
    bool isAttached(int translation) const;
    void refreshAttachment(int translation);
    void markRowsHolding(int translation);
    void markSourceRow(std::ptrdiff_t row);
    void dropRowCache() { m_rowCache.reset(); }
    void downgradePartials(std::optional<qint64> epoch);
    // Files or unfiles `entry` in `m_partials` by its segment's status.
    void notePartial(int entry);
    CaptionRow buildSourceRow(int entry) const;

    // In blocks: a long session's entries grow without moving them all and without room held
    // for as many again.
    std::deque<Entry> m_entries;
    CaptionReducerKeyIndex m_byKey;
    std::vector<int> m_sources;
    QHash<QString, EntryList> m_bySource;
    QHash<QString, EntryList> m_byPrevious;
    QHash<QString, EntryList> m_sourcesByItemKey;
    // Entries by epoch, ascending: an epoch's end touches only its own.
    QHash<qint64, std::vector<int>> m_byEpoch;
    std::set<int> m_unattached;
    // Entries whose segment is partial: only the newest speech is, so freezing a long session
    // touches a few.
    std::set<int> m_partials;
    bool m_frozen = false;

    std::optional<CaptionRowList> m_rowCache;
    std::shared_ptr<const CaptionRowList::Storage> m_built;
    std::set<std::size_t> m_dirtyBlocks;
    bool m_tailDirty = false;
};
