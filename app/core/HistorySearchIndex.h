#pragma once

#include "app/models/HistoryEntry.h"
#include "app/models/SharedList.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// The lower-cased previews and full texts of one loaded history list, laid end to end in one
// UTF-8 buffer, so that a search keystroke is one pass of memmem over the whole list instead of
// four string searches per entry. Built once per load (off the interface thread when it can);
// a search then answers the same entries as comparing each lower-cased text on its own.
class HistorySearchIndex {
public:
    HistorySearchIndex() = default;
    explicit HistorySearchIndex(const SharedList<HistoryEntry>& entries);

    // The positions in `list`, in its order, of the entries whose lower-cased previews or full
    // texts contain
    // `query` (already trimmed and lower-cased). `list` is usually the indexed list or what is
    // left of it after deletions and favourite flips; an entry the index does not hold is
    // compared directly.
    std::vector<std::uint32_t> filter(const SharedList<HistoryEntry>& list,
                                      const QString& query) const;

    // The same answer for one entry, without the index.
    static bool matches(const HistoryEntry& entry, const QString& query);

private:
    // Positions in the index of the entries that hold the query.
    std::vector<bool> hits(const QByteArray& needle) const;

    std::vector<qint64> m_ids;
    QHash<qint64, std::size_t> m_positions;
    // Where each entry's texts start in m_texts, and the end of the last.
    std::vector<qsizetype> m_starts;
    // Entries whose texts UTF-8 cannot carry one for one (lone surrogates): compared directly.
    std::vector<bool> m_direct;
    QByteArray m_texts;
};
