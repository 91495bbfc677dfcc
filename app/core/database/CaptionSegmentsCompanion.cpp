#include "app/core/database/CaptionSegmentsCompanion.h"

namespace {
template <typename T> void add(ColumnValues& values, const char* name, const Field<T>& field) {
    if (field.present()) {
        values.emplace_back(name, sql::value(field.value()));
    }
}
} // namespace

ColumnValues CaptionSegmentsCompanion::columns() const {
    ColumnValues values;
    add(values, "session_key", sessionKey);
    add(values, "segment_key", segmentKey);
    add(values, "ordinal", ordinal);
    add(values, "payload", payload);
    add(values, "rowid", rowid);
    return values;
}
