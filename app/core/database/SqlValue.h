#pragma once

#include <QString>
#include <QtGlobal>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// One value written to a column: NULL, an integer or a text.
using SqlValue = std::variant<std::nullptr_t, qint64, QString>;
// Column name and value, in table order.
using ColumnValues = std::vector<std::pair<std::string, SqlValue>>;

namespace sql {

// Texts travel as UTF-8 with their length, so keys holding NUL characters stay whole.
void bind(SQLite::Statement& statement, int index, const SqlValue& value);
inline void bind(SQLite::Statement& statement, int index, const QString& text) {
    statement.bind(index, text.toStdString());
}
inline void bind(SQLite::Statement& statement, int index, qint64 value) {
    statement.bind(index, static_cast<int64_t>(value));
}

SqlValue value(qint64 integer);
SqlValue value(bool flag);
SqlValue value(const QString& text);
SqlValue value(const std::optional<qint64>& integer);
SqlValue value(const std::optional<QString>& text);

// Readers that keep embedded NUL characters; a NULL in a required column is an error.
QString text(const SQLite::Column& column);
std::optional<QString> optionalText(const SQLite::Column& column);
qint64 integer(const SQLite::Column& column);
std::optional<qint64> optionalInteger(const SQLite::Column& column);
bool flag(const SQLite::Column& column);

// "\"name\"": identifiers are written double-quoted.
std::string quoted(const std::string& identifier);

} // namespace sql
