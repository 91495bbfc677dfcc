#pragma once

#include "app/models/CaptionSegment.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

// A stored segment row as finishing needs it: its key, the segment read from its text and
// whether that text is exactly what the writer gives for the segment; the text itself is
// kept only when it is not (the writer's own text is written again on demand).
struct StoredCaptionRow {
    qint64 ordinal = 0;
    std::string key;
    // Set once decoded; every row returned holds one.
    std::optional<CaptionSegment> segment;
    bool canonical = false;
    // Whether the segment's own key is the row's.
    bool ownKey = false;
    std::string payload;
};

// Every stored segment row of a session, decoded, in no particular order. Throws the error
// of the first row (in the order read) whose payload cannot be decoded.
std::vector<StoredCaptionRow> readStoredCaptionRows(SQLite::Database& db,
                                                    const QString& sessionKey);
