/*
 * Turns a declared list of columns into SQL text and checks partial rows against that list before
 * they are written. The private lookup by name serves both jobs, and an unknown name makes it
 * throw std::invalid_argument. The CREATE statement takes each column from columnDefinition, so a
 * column added by a migration gets the same text as in a fresh table.
 */
#include "app/core/database/TableSchema.h"

#include <algorithm>
#include <stdexcept>

TableSchema::TableSchema(std::string name, std::vector<ColumnSpec> columns,
                         std::vector<std::string> primaryKey)
    : m_name(std::move(name))
    , m_columns(std::move(columns))
    , m_primaryKey(std::move(primaryKey)) {}

const ColumnSpec& TableSchema::column(const std::string& name) const {
    auto it = std::find_if(m_columns.begin(), m_columns.end(),
                           [&](const ColumnSpec& spec) { return spec.name == name; });
    if (it == m_columns.end()) {
        throw std::invalid_argument("Table " + m_name + " has no column " + name);
    }
    return *it;
}

std::string TableSchema::columnDefinition(const std::string& name) const {
    const ColumnSpec& spec = column(name);
    // A column age, INTEGER, not nullable, with default 0 gives the quoted name followed by
    // INTEGER NOT NULL DEFAULT 0.
    std::string definition = sql::quoted(spec.name) + ' ' + spec.sqlType;
    definition += spec.nullable ? " NULL" : " NOT NULL";
    if (!spec.defaultValue.empty()) {
        // Goes in unquoted, so a text default must bring its own SQL quotes.
        definition += " DEFAULT " + spec.defaultValue;
    }
    if (!spec.constraint.empty()) {
        definition += ' ' + spec.constraint;
    }
    return definition;
}

std::string TableSchema::createStatement() const {
    std::string statement = "CREATE TABLE IF NOT EXISTS " + sql::quoted(m_name) + " (";
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (i > 0) {
            statement += ", ";
        }
        statement += columnDefinition(m_columns[i].name);
    }
    if (!m_primaryKey.empty()) {
        // A table-level clause, since a key may span several columns. Its leading comma relies on
        // a column having been written before it.
        statement += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < m_primaryKey.size(); ++i) {
            if (i > 0) {
                statement += ", ";
            }
            statement += sql::quoted(m_primaryKey[i]);
        }
        statement += ')';
    }
    return statement + ");";
}

void TableSchema::validateIntegrity(const ColumnValues& values, bool isInserting) const {
    auto find = [&](const std::string& name) {
        return std::find_if(values.begin(), values.end(),
                            [&](const auto& value) { return value.first == name; });
    };
    if (isInserting) {
        // Only inserts need this: an update carries just the columns it changes. A required column
        // given as NULL passes here and is left to the loop below.
        for (const auto& spec : m_columns) {
            if (spec.requiredOnInsert && find(spec.name) == values.end()) {
                throw std::invalid_argument("Insert into " + m_name +
                                            " lacks the required column " + spec.name);
            }
        }
    }
    for (const auto& [name, value] : values) {
        // SQLite's implicit row key is not among the declared columns, so the lookup below would
        // throw for it.
        if (name == "rowid") {
            continue;
        }
        // The lookup also rejects undeclared names, for inserts and updates alike.
        if (!column(name).nullable && std::holds_alternative<std::nullptr_t>(value)) {
            throw std::invalid_argument("Column " + m_name + "." + name + " cannot be NULL");
        }
    }
}
