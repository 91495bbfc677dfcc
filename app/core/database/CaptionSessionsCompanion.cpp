#include "app/core/database/CaptionSessionsCompanion.h"

namespace {
template <typename T> void add(ColumnValues& values, const char* name, const Field<T>& field) {
    if (field.present()) {
        values.emplace_back(name, sql::value(field.value()));
    }
}
} // namespace

CaptionSessionsCompanion CaptionSessionsCompanion::insert(QString sessionKey, QString userId,
                                                          qint64 startedAt, QString sourceLanguage,
                                                          QString targetLanguage) {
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
    add(values, "session_key", sessionKey);
    add(values, "user_id", userId);
    add(values, "started_at", startedAt);
    add(values, "ended_at", endedAt);
    add(values, "last_activity_at", lastActivityAt);
    add(values, "source_language", sourceLanguage);
    add(values, "target_language", targetLanguage);
    add(values, "outcome", outcome);
    add(values, "tail_complete", tailComplete);
    add(values, "history_entry_id", historyEntryId);
    add(values, "rowid", rowid);
    return values;
}
