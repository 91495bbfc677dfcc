#pragma once

#include "app/core/database/Field.h"
#include "app/core/database/SqlValue.h"

#include <QString>

// A partial caption_segments row: only present columns are written.
struct CaptionSegmentsCompanion {
    Field<QString> sessionKey;
    Field<QString> segmentKey;
    Field<qint64> ordinal;
    Field<QString> payload;
    Field<qint64> rowid;

    ColumnValues columns() const;
};
