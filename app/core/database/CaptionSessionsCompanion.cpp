/*
 * Builds partial caption_sessions rows and lists their present fields as column name and value
 * pairs. What insert leaves unset never reaches that list, which is how the table's own defaults
 * come to apply.
 */
#include "app/core/database/CaptionSessionsCompanion.h"

#include "app/core/database/ColumnWriter.h"

CaptionSessionsCompanion CaptionSessionsCompanion::insert(QString sessionKey, QString userId,
                                                          qint64 startedAt, QString sourceLanguage,
                                                          QString targetLanguage) {
    // Besides the defaulted columns, the end time, last activity, history entry and rowid stay
    // absent here.
    CaptionSessionsCompanion companion;
    companion.sessionKey = std::move(sessionKey);
    companion.userId = std::move(userId);
    companion.startedAt = startedAt;
    companion.sourceLanguage = std::move(sourceLanguage);
    companion.targetLanguage = std::move(targetLanguage);
    return companion;
}

ColumnValues CaptionSessionsCompanion::columns() const {
    ColumnValues values;
    addColumn(values, "session_key", sessionKey);
    addColumn(values, "user_id", userId);
    addColumn(values, "started_at", startedAt);
    // A present field holding an empty optional still adds its column, unlike an absent field.
    addColumn(values, "ended_at", endedAt);
    addColumn(values, "last_activity_at", lastActivityAt);
    addColumn(values, "source_language", sourceLanguage);
    addColumn(values, "target_language", targetLanguage);
    addColumn(values, "outcome", outcome);
    addColumn(values, "tail_complete", tailComplete);
    addColumn(values, "history_entry_id", historyEntryId);
    addColumn(values, "rowid", rowid);
    return values;
}
