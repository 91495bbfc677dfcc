#pragma once

#include "app/core/database/SqlValue.h"
#include "app/core/database/TableSchema.h"

#include <SQLiteCpp/Database.h>

#include <string>
#include <vector>

// Writes partial rows: each call checks the values against the table first, then runs one
// statement on the given connection (worker thread only).
class SqlWriter {
public:
    enum class InsertMode { plain, orIgnore, onConflictUpdate };

    // Answers the new rowid (for an ignored insert: the last rowid SQLite reports).
    static qint64 insert(SQLite::Database& db, const TableSchema& table, const ColumnValues& values,
                         InsertMode mode = InsertMode::plain,
                         const std::vector<std::string>& conflictKey = {});
    // `where` is SQL with ? placeholders bound from `whereValues`; answers the rows changed.
    static int update(SQLite::Database& db, const TableSchema& table, const ColumnValues& values,
                      const std::string& where, const std::vector<SqlValue>& whereValues);
};
