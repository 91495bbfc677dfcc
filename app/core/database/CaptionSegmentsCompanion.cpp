/*
 * Turns the present fields of a partial caption_segments row into column name and value pairs,
 * leaving absent ones out entirely.
 */
#include "app/core/database/CaptionSegmentsCompanion.h"

#include "app/core/database/ColumnWriter.h"

ColumnValues CaptionSegmentsCompanion::columns() const {
    ColumnValues values;
    addColumn(values, "session_key", sessionKey);
    addColumn(values, "segment_key", segmentKey);
    addColumn(values, "ordinal", ordinal);
    addColumn(values, "payload", payload);
    addColumn(values, "rowid", rowid);
    return values;
}
