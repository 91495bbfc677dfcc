#pragma once

#include "app/core/database/SqlValue.h"

#include <string>
#include <vector>

// One column as the schema declares it.
struct ColumnSpec {
    std::string name;
    std::string sqlType;
    bool nullable = false;
    std::string defaultValue; // SQL text, empty when none
    std::string constraint;   // written after the default, empty when none
    bool requiredOnInsert = false;
};

// A table's columns and key: its CREATE statement, its column definitions for migrations,
// and the checks run before a partial row is inserted or updated.
class TableSchema {
public:
    TableSchema(std::string name, std::vector<ColumnSpec> columns,
                std::vector<std::string> primaryKey);

    const std::string& name() const { return m_name; }
    const std::vector<ColumnSpec>& columns() const { return m_columns; }

    // "CREATE TABLE IF NOT EXISTS "name" (...);"
    std::string createStatement() const;
    // The column's definition as the CREATE statement writes it.
    std::string columnDefinition(const std::string& column) const;
    // Throws std::invalid_argument when an insert lacks a required column or a present
    // value is NULL for a NOT NULL column; nothing reaches SQLite then.
    void validateIntegrity(const ColumnValues& values, bool isInserting) const;

private:
    const ColumnSpec& column(const std::string& name) const;

    std::string m_name;
    std::vector<ColumnSpec> m_columns;
    std::vector<std::string> m_primaryKey;
};
