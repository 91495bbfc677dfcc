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
};
