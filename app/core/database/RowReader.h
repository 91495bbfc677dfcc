#pragma once

#include "app/core/database/CaptionSegmentRecord.h"
#include "app/core/database/CaptionSession.h"
#include "app/models/HistoryEntry.h"

#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

// Builds row records from the current result row, reading each column by name (after an
// optional table prefix). A NULL in a NOT NULL column is an error.
class RowReader {
public:
    static HistoryEntry historyEntry(const SQLite::Statement& row, const std::string& prefix = {});
    // Every remaining row of `query` as history entries, the columns looked up once rather than
    // by name in each row (a long history has tens of thousands of rows).
    static std::vector<HistoryEntry> historyEntries(SQLite::Statement& query);
    static CaptionSession captionSession(const SQLite::Statement& row,
                                         const std::string& prefix = {});
    static CaptionSegmentRecord captionSegment(const SQLite::Statement& row,
                                               const std::string& prefix = {});
};
