#pragma once

#include "app/models/CaptionSegment.h"

#include <QString>

#include <string>
#include <vector>

namespace SQLite {
class Database;
}

// A stored segment row as finishing needs it: its key, whether its text is exactly what the
// writer gives for its segment, and whether that segment's own key is the row's. The text
// itself is kept only when it is not the writer's (the writer's is written again on demand).
struct StoredCaptionRow {
    qint64 ordinal = 0;
    std::string key;
    bool canonical = false;
    bool ownKey = false;
    std::string payload;
};

// Every stored segment row of a session with its decoded segment, in the order the
// segments are applied: by ordinal, rows of equal ordinal by key.
class StoredCaptionRows {
public:
    // Throws the error of the first row read whose payload cannot be decoded.
    static StoredCaptionRows read(SQLite::Database& db, const QString& sessionKey);

    std::size_t size() const { return m_order.size(); }
    const StoredCaptionRow& row(std::size_t index) const { return m_rows[m_order[index]]; }
    // The segment of row `index`; it may be moved out.
    CaptionSegment& segment(std::size_t index) { return m_segments[m_order[index]]; }

private:
    // Both in the order read.
    std::vector<StoredCaptionRow> m_rows;
    std::vector<CaptionSegment> m_segments;
    std::vector<std::size_t> m_order;
};
