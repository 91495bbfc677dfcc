#pragma once

#include <SQLiteCpp/Database.h>

#include <optional>

// Recognises the schema version of a file from the tables it holds, for files whose stored
// version says nothing (0) although they have tables: written before the version was
// stamped, or with a damaged header.
class DatabaseLayout {
public:
    // 0 for a file without tables, 1 to 4 for the layouts the store has written (a version-1
    // file that already has `user_id` answers 2, which upgrades the same way), nothing for
    // any other layout.
    static std::optional<int> detect(SQLite::Database& db);
    // The version whose columns `history_entries` holds: 1 (up to `is_favorite`), 2 (with
    // `user_id`), 3 (with the summary columns, as in 4); nothing for a missing table or other
    // columns.
    static std::optional<int> historyColumnsVersion(SQLite::Database& db);
    // Whether each of today's tables is there with exactly today's columns (other objects are
    // not looked at).
    static bool holdsCurrentTables(SQLite::Database& db);
};
