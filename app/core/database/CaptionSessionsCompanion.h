#pragma once

#include "app/core/database/Field.h"
#include "app/core/database/SqlValue.h"

#include <QString>

#include <optional>

// A partial caption_sessions row: only present columns are written.
struct CaptionSessionsCompanion {
    Field<QString> sessionKey;
    Field<QString> userId;
    Field<qint64> startedAt;
    Field<std::optional<qint64>> endedAt;
    Field<std::optional<qint64>> lastActivityAt;
    Field<QString> sourceLanguage;
    Field<QString> targetLanguage;
    Field<QString> outcome;
    Field<bool> tailComplete;
    Field<std::optional<qint64>> historyEntryId;
    Field<qint64> rowid;

    // A new session: outcome "active" and tail_complete 0 come from the defaults.
    static CaptionSessionsCompanion insert(QString sessionKey, QString userId, qint64 startedAt,
                                           QString sourceLanguage, QString targetLanguage);

    ColumnValues columns() const;
};
