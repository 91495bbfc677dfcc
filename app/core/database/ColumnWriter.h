#pragma once

#include "app/core/database/Field.h"
#include "app/core/database/SqlValue.h"

// Adds a column to a partial row only when its field is present.
template <typename T>
void addColumn(ColumnValues& values, const char* name, const Field<T>& field) {
    if (field.present()) {
        values.emplace_back(name, sql::value(field.value()));
    }
}
