#pragma once

#include "app/core/CaptionRowList.h"
#include "app/models/CaptionSegment.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// Holds the caption segments of one session (one per key, newest revision, settled text
// protected) and forms the display rows from them. UI thread only.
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

    // Cached until the next change.
    CaptionRowList rows();
    // The last 150 rows.
    CaptionRowList visibleRows();
    // The current segments in first-acceptance order.
    std::vector<CaptionSegment> segments() const;
    std::size_t segmentCount() const { return m_entries.size(); }
    // The segment held under `key` (after a merge, the merged one).
    std::optional<CaptionSegment> segment(const QString& key) const;

    QString originalText();
    QString translatedText();

    // Every partial segment becomes incomplete and nothing is accepted any more.
    void freeze();
    bool frozen() const { return m_frozen; }
    // The partial segments of `epoch` become incomplete.
    void interruptEpoch(qint64 epoch);

private:
    enum class Index { none, bySource, byPrevious };

    struct Entry {
        CaptionSegment segment;
        QString key;
        // Sources: their row, and the text formed from their item id (empty when none).
        std::ptrdiff_t sourceRow = -1;
        QString itemKey;
        // Translations: the index they are filed under.
        Index index = Index::none;
        QString indexKey;
    };

    void addEntry(QString key, const CaptionSegment& segment);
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
    CaptionRow buildSourceRow(int entry) const;

    std::vector<Entry> m_entries;
    QHash<QString, int> m_byKey;
    std::vector<int> m_sources;
    QHash<QString, std::vector<int>> m_bySource;
    QHash<QString, std::vector<int>> m_byPrevious;
    QHash<QString, std::vector<int>> m_sourcesByItemKey;
    std::set<int> m_unattached;
    bool m_frozen = false;

    std::optional<CaptionRowList> m_rowCache;
    std::shared_ptr<const CaptionRowList::Storage> m_built;
    std::set<std::size_t> m_dirtyBlocks;
    bool m_tailDirty = false;
};
