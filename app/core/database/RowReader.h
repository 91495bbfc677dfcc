#pragma once

#include "app/core/database/CaptionSegmentRecord.h"
#include "app/core/database/CaptionSession.h"
#include "app/models/HistoryEntry.h"

#include <SQLiteCpp/Statement.h>

#include <string>

// Builds row records from the current result row, reading each column by name (after an
// optional table prefix). A NULL in a NOT NULL column is an error.
class RowReader {
public:
    static HistoryEntry historyEntry(const SQLite::Statement& row, const std::string& prefix = {});
    static CaptionSession captionSession(const SQLite::Statement& row,
                                         const std::string& prefix = {});
    static CaptionSegmentRecord captionSegment(const SQLite::Statement& row,
                                               const std::string& prefix = {});
};
