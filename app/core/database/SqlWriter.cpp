/*
 * Builds an INSERT or UPDATE from column and value pairs, with names quoted into the SQL and
 * values bound to placeholders. The same vector drives both the text and the binding, so its order
 * keeps each value with its column.
 */
#include "app/core/database/SqlWriter.h"

#include <SQLiteCpp/Statement.h>

qint64 SqlWriter::insert(SQLite::Database& db, const TableSchema& table, const ColumnValues& values,
                         InsertMode mode, const std::vector<std::string>& conflictKey) {
    table.validateIntegrity(values, true);
    std::string names;
    std::string placeholders;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // For start_time and user_id this gives names "start_time", "user_id" in quotes and
        // placeholders ?, ?.
        names += (i ? ", " : "") + sql::quoted(values[i].first);
        placeholders += i ? ", ?" : "?";
    }
    std::string statement =
        mode == InsertMode::orIgnore ? "INSERT OR IGNORE INTO " : "INSERT INTO ";
    statement += sql::quoted(table.name()) + " (" + names + ") VALUES (" + placeholders + ")";
    // conflictKey must name the columns of a unique key, such as session_key and segment_key for
    // segments. On a clash the row takes the new values of the columns in `values`, and its other
    // columns stay as they are.
    if (mode == InsertMode::onConflictUpdate) {
        statement += " ON CONFLICT (";
        for (std::size_t i = 0; i < conflictKey.size(); ++i) {
            statement += (i ? ", " : "") + sql::quoted(conflictKey[i]);
        }
        statement += ") DO UPDATE SET ";
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto name = sql::quoted(values[i].first);
            statement += (i ? ", " : "") + name + " = excluded." + name;
        }
    }
    SQLite::Statement query(db, statement);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers placeholders from 1, hence i + 1.
        sql::bind(query, static_cast<int>(i + 1), values[i].second);
    }
    query.exec();
    return db.getLastInsertRowid();
}

int SqlWriter::update(SQLite::Database& db, const TableSchema& table, const ColumnValues& values,
                      const std::string& where, const std::vector<SqlValue>& whereValues) {
    table.validateIntegrity(values, false);
    // A companion with no present fields ends here, since an UPDATE with an empty SET list is not
    // valid SQL.
    if (values.empty()) {
        return 0;
    }
    std::string statement = "UPDATE " + sql::quoted(table.name()) + " SET ";
    for (std::size_t i = 0; i < values.size(); ++i) {
        statement += (i ? ", " : "") + sql::quoted(values[i].first) + " = ?";
    }
    statement += " WHERE " + where;
    SQLite::Statement query(db, statement);
    // One counter runs through both lists: with two values and one where value, the SET
    // placeholders get 1 and 2 and the WHERE placeholder gets 3.
    int index = 1;
    for (const auto& [name, value] : values) {
        sql::bind(query, index++, value);
    }
    for (const auto& value : whereValues) {
        sql::bind(query, index++, value);
    }
    return query.exec();
}
