#include "app/core/database/RowReader.h"

#include "app/core/database/SqlValue.h"

namespace {
SQLite::Column column(const SQLite::Statement& row, const std::string& prefix, const char* name) {
    return row.getColumn((prefix + name).c_str());
}
} // namespace

HistoryEntry RowReader::historyEntry(const SQLite::Statement& row, const std::string& prefix) {
    auto c = [&](const char* name) { return column(row, prefix, name); };
    HistoryEntry entry;
    entry.id = sql::integer(c("id"));
    entry.startTime = sql::integer(c("start_time"));
    entry.endTime = sql::optionalInteger(c("end_time"));
    entry.sourceLanguage = sql::text(c("source_language"));
    entry.targetLanguage = sql::text(c("target_language"));
    entry.originalText = sql::text(c("original_text"));
    entry.translatedText = sql::text(c("translated_text"));
    entry.previewOriginal = sql::optionalText(c("preview_original"));
    entry.previewTranslated = sql::optionalText(c("preview_translated"));
    entry.isFavorite = sql::flag(c("is_favorite"));
    entry.userId = sql::text(c("user_id"));
    entry.aiSummaryBasic = sql::optionalText(c("ai_summary_basic"));
    entry.aiSummaryDetailed = sql::optionalText(c("ai_summary_detailed"));
    entry.aiSummaryKeywords = sql::optionalText(c("ai_summary_keywords"));
    entry.summaryCreatedAt = sql::optionalInteger(c("summary_created_at"));
    entry.summaryUpdatedAt = sql::optionalInteger(c("summary_updated_at"));
    entry.summaryLanguage = sql::optionalText(c("summary_language"));
    entry.hasSummary = sql::flag(c("has_summary"));
    return entry;
}

CaptionSession RowReader::captionSession(const SQLite::Statement& row, const std::string& prefix) {
    auto c = [&](const char* name) { return column(row, prefix, name); };
    CaptionSession session;
    session.sessionKey = sql::text(c("session_key"));
    session.userId = sql::text(c("user_id"));
    session.startedAt = sql::integer(c("started_at"));
    session.endedAt = sql::optionalInteger(c("ended_at"));
    session.lastActivityAt = sql::optionalInteger(c("last_activity_at"));
    session.sourceLanguage = sql::text(c("source_language"));
    session.targetLanguage = sql::text(c("target_language"));
    session.outcome = sql::text(c("outcome"));
    session.tailComplete = sql::flag(c("tail_complete"));
    session.historyEntryId = sql::optionalInteger(c("history_entry_id"));
    return session;
}

CaptionSegmentRecord RowReader::captionSegment(const SQLite::Statement& row,
                                               const std::string& prefix) {
    auto c = [&](const char* name) { return column(row, prefix, name); };
    return CaptionSegmentRecord{sql::text(c("session_key")), sql::text(c("segment_key")),
                                sql::integer(c("ordinal")), sql::text(c("payload"))};
}
