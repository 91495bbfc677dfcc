/*
 * Describes the store's three tables as data: each table method builds one TableSchema on its
 * first call and returns the same object from then on. SqlWriter checks values against such a
 * description before it writes, and RowReader finds columns by the names spelled here, so a
 * renamed column has to change there too.
 */
#include "app/core/database/DatabaseSchema.h"

// A column's first flag is true where RowReader reads it as optional. Its last flag is true for
// the six columns with no NULL, default or generated value to fall back on, the same six that
// HistoryEntriesCompanion::insert demands.
const TableSchema& DatabaseSchema::historyEntries() {
    // `id` carries its key in its own definition (AUTOINCREMENT), so no table-level key.
    static const TableSchema table(
        "history_entries",
        {
            {"id", "INTEGER", false, "", "PRIMARY KEY AUTOINCREMENT", false},
            {"start_time", "INTEGER", false, "", "", true},
            {"end_time", "INTEGER", true, "", "", false},
            {"source_language", "TEXT", false, "", "", true},
            {"target_language", "TEXT", false, "", "", true},
            {"original_text", "TEXT", false, "", "", true},
            {"translated_text", "TEXT", false, "", "", true},
            {"preview_original", "TEXT", true, "", "", false},
            {"preview_translated", "TEXT", true, "", "", false},
            {"is_favorite", "INTEGER", false, "0", "CHECK (\"is_favorite\" IN (0, 1))", false},
            {"user_id", "TEXT", false, "", "", true},
            {"ai_summary_basic", "TEXT", true, "", "", false},
            {"ai_summary_detailed", "TEXT", true, "", "", false},
            {"ai_summary_keywords", "TEXT", true, "", "", false},
            {"summary_created_at", "INTEGER", true, "", "", false},
            {"summary_updated_at", "INTEGER", true, "", "", false},
            {"summary_language", "TEXT", true, "", "", false},
            {"has_summary", "INTEGER", false, "0", "CHECK (\"has_summary\" IN (0, 1))", false},
        },
        {});
    return table;
}

// history_entry_id has no REFERENCES clause, unlike the segments' session_key, so SQLite does not
// check that the history row exists.
const TableSchema& DatabaseSchema::captionSessions() {
    static const TableSchema table(
        "caption_sessions",
        {
            {"session_key", "TEXT", false, "", "", true},
            {"user_id", "TEXT", false, "", "", true},
            {"started_at", "INTEGER", false, "", "", true},
            {"ended_at", "INTEGER", true, "", "", false},
            {"last_activity_at", "INTEGER", true, "", "", false},
            {"source_language", "TEXT", false, "", "", true},
            {"target_language", "TEXT", false, "", "", true},
            {"outcome", "TEXT", false, "'active'", "", false},
            {"tail_complete", "INTEGER", false, "0", "CHECK (\"tail_complete\" IN (0, 1))", false},
            {"history_entry_id", "INTEGER", true, "", "", false},
        },
        {"session_key"});
    return table;
}

// The key is the pair, so two sessions may use the same segment_key while one session cannot hold
// it twice. Nothing here makes ordinal unique.
const TableSchema& DatabaseSchema::captionSegments() {
    static const TableSchema table(
        "caption_segments",
        {
            {"session_key", "TEXT", false, "", "REFERENCES caption_sessions (session_key)", true},
            {"segment_key", "TEXT", false, "", "", true},
            {"ordinal", "INTEGER", false, "", "", true},
            {"payload", "TEXT", false, "", "", true},
        },
        {"session_key", "segment_key"});
    return table;
}

// The pointers stay valid after the vector is gone, since they point to the static tables.
std::vector<const TableSchema*> DatabaseSchema::tables() {
    return {&historyEntries(), &captionSessions(), &captionSegments()};
}

// These names must match the last seven columns of historyEntries(). has_summary is the one that
// is not nullable; its default of 0 lets SQLite add it to a table that already has rows.
const std::vector<std::string>& DatabaseSchema::summaryColumns() {
    static const std::vector<std::string> columns = {
        "ai_summary_basic",   "ai_summary_detailed", "ai_summary_keywords", "summary_created_at",
        "summary_updated_at", "summary_language",    "has_summary"};
    return columns;
}
