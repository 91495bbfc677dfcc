/*
 * Works out which schema version a file's tables correspond to by comparing column names, in
 * order, with prefixes of the current schema. detect looks at the whole file and gives a version
 * only when every object fits, historyColumnsVersion looks at the history table alone, and
 * holdsCurrentTables answers yes or no for today's layout. They only read the database, and column
 * types, defaults and constraints are not compared.
 */
#include "app/core/database/DatabaseLayout.h"

#include "app/core/database/DatabaseSchema.h"

#include <SQLiteCpp/Statement.h>

#include <map>
#include <string>
#include <vector>

namespace {

using LayoutColumns = std::vector<std::string>;

LayoutColumns layoutColumnsOf(SQLite::Database& db, const std::string& table) {
    LayoutColumns names;
    SQLite::Statement info(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
    info.bind(1, table);
    while (info.executeStep()) {
        names.push_back(info.getColumn(0).getString());
    }
    return names;
}

// The first `count` columns of a table as the current schema declares them: older
// versions wrote a prefix of today's history table, adding columns at its end.
LayoutColumns layoutPrefix(const TableSchema& table, std::size_t count) {
    LayoutColumns names;
    for (std::size_t i = 0; i < count && i < table.columns().size(); ++i) {
        names.push_back(table.columns()[i].name);
    }
    return names;
}

} // namespace

std::optional<int> DatabaseLayout::detect(SQLite::Database& db) {
    // Every object of the file except SQLite's own (the AUTOINCREMENT counter, key indexes).
    std::map<std::string, std::string> objects;
    // An unescaped underscore would match any character in LIKE, so it is escaped to skip only
    // names that really begin with "sqlite_".
    SQLite::Statement list(db, "SELECT name, type FROM sqlite_master WHERE name NOT LIKE "
                               "'sqlite\\_%' ESCAPE '\\'");
    while (list.executeStep()) {
        objects.emplace(list.getColumn(0).getString(), list.getColumn(1).getString());
    }
    if (objects.empty()) {
        return 0;
    }
    for (const auto& [name, type] : objects) {
        if (type != "table") {
            return std::nullopt; // the store never wrote an index, view or trigger
        }
    }
    const TableSchema& history = DatabaseSchema::historyEntries();
    if (!objects.contains(history.name())) {
        return std::nullopt;
    }
    const LayoutColumns columns = layoutColumnsOf(db, history.name());
    const std::size_t summaries = DatabaseSchema::summaryColumns().size();
    // With 12 columns of which 4 are summaries, for example, the prefixes tried below would be 7,
    // 8 and 12 columns long.
    const std::size_t full = history.columns().size();
    if (objects.size() == 1) {
        // Version 1 ends at `is_favorite`; `user_id` came next, then the summary columns.
        if (columns == layoutPrefix(history, full - summaries - 1)) {
            return 1;
        }
        if (columns == layoutPrefix(history, full - summaries)) {
            return 2;
        }
        if (columns == layoutPrefix(history, full)) {
            return 3;
        }
        return std::nullopt;
    }
    // An equal count, together with finding each schema table below, leaves no room for an unknown
    // extra table.
    if (objects.size() != DatabaseSchema::tables().size()) {
        return std::nullopt;
    }
    for (const TableSchema* table : DatabaseSchema::tables()) {
        if (!objects.contains(table->name()) ||
            layoutColumnsOf(db, table->name()) != layoutPrefix(*table, table->columns().size())) {
            return std::nullopt;
        }
    }
    return DatabaseSchema::kVersion;
}

// A partly added set of summary columns matches no prefix and answers nothing, in which case the
// migrator keeps the stored version.
std::optional<int> DatabaseLayout::historyColumnsVersion(SQLite::Database& db) {
    const TableSchema& history = DatabaseSchema::historyEntries();
    const LayoutColumns columns = layoutColumnsOf(db, history.name());
    const std::size_t summaries = DatabaseSchema::summaryColumns().size();
    const std::size_t full = history.columns().size();
    for (const auto& [version, count] :
         {std::pair{1, full - summaries - 1}, std::pair{2, full - summaries}, std::pair{3, full}}) {
        if (columns == layoutPrefix(history, count)) {
            return version;
        }
    }
    return std::nullopt;
}

bool DatabaseLayout::holdsCurrentTables(SQLite::Database& db) {
    // Whole lists are compared, so an extra, missing or reordered column fails, and a missing
    // table fails as an empty list.
    for (const TableSchema* table : DatabaseSchema::tables()) {
        if (layoutColumnsOf(db, table->name()) != layoutPrefix(*table, table->columns().size())) {
            return false;
        }
    }
    return true;
}
