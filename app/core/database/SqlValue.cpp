/*
 * Converts between Qt values and SQLite columns in both directions. The value() overloads wrap a
 * C++ value in the SqlValue variant, bind() hands that variant to a statement, and the readers
 * turn a result column back into a Qt type. An empty optional becomes NULL on the way in and comes
 * back as an empty optional.
 */
#include "app/core/database/SqlValue.h"

#include "toolkit/core/Errors.h"

namespace sql {

void bind(SQLite::Statement& statement, int index, const SqlValue& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) {
        // Binding with an index and no value is SQLiteCpp's way to bind NULL.
        statement.bind(index);
    } else if (const auto* integer = std::get_if<qint64>(&value)) {
        statement.bind(index, static_cast<int64_t>(*integer));
    } else {
        // The temporary string may end with this line, because SQLiteCpp copies a bound
        // std::string.
        statement.bind(index, std::get<QString>(value).toStdString());
    }
}

SqlValue value(qint64 integer) {
    return integer;
}
SqlValue value(bool flag) {
    // Stored as 1 or 0, the two values the schema's CHECK clauses accept.
    return static_cast<qint64>(flag ? 1 : 0);
}
SqlValue value(const QString& text) {
    return text;
}
SqlValue value(const std::optional<qint64>& integer) {
    return integer ? SqlValue(*integer) : SqlValue(nullptr);
}
SqlValue value(const std::optional<QString>& text) {
    return text ? SqlValue(*text) : SqlValue(nullptr);
}

namespace {
// Without this check SQLite would quietly turn a NULL into 0 or an empty text.
void requireValue(const SQLite::Column& column) {
    if (column.isNull()) {
        throw toolkit::StateError(QStringLiteral("Column %1 holds NULL where a value is required")
                                      .arg(QString::fromUtf8(column.getName())));
    }
}
} // namespace

QString text(const SQLite::Column& column) {
    requireValue(column);
    return QString::fromStdString(column.getString());
}

std::optional<QString> optionalText(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return QString::fromStdString(column.getString());
}

qint64 integer(const SQLite::Column& column) {
    requireValue(column);
    return column.getInt64();
}

std::optional<qint64> optionalInteger(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getInt64();
}

// Any number other than 0 reads as true; a NULL throws through integer().
bool flag(const SQLite::Column& column) {
    return integer(column) != 0;
}

std::string quoted(const std::string& identifier) {
    return '"' + identifier + '"';
}

} // namespace sql
