/*
 * Converts SQLite result rows into the app's records through the sql:: readers, which throw when a
 * required column holds NULL. History rows go through a table of column positions, so a list
 * resolves the names once and then reads by number. Caption sessions and segments are read one row
 * at a time and look up each name as they go. Single-row methods expect a statement already
 * stepped onto a row, while historyEntries() does the stepping itself.
 */
#include "app/core/database/RowReader.h"

#include "app/core/database/SqlValue.h"

namespace {
// With prefix "s_" and name "user_id" this reads the result column "s_user_id"; an empty prefix
// leaves the bare name. The query has to name its result columns to match.
SQLite::Column column(const SQLite::Statement& row, const std::string& prefix, const char* name) {
    return row.getColumn((prefix + name).c_str());
}
} // namespace

namespace {

// Where each history_entries column sits in a result row.
struct RowReaderHistoryColumns {
    // Positions count from 0 in the query's own result, not in the table, so they hold just for
    // the statement they were taken from.
    int id, startTime, endTime, sourceLanguage, targetLanguage, originalText, translatedText,
        previewOriginal, previewTranslated, isFavorite, userId, aiSummaryBasic, aiSummaryDetailed,
        aiSummaryKeywords, summaryCreatedAt, summaryUpdatedAt, summaryLanguage, hasSummary;

    // The braces fill the members by position, so these lookups must stay in the order the members
    // are declared. They are all ints: two swapped lines would still compile and read the wrong
    // columns.
    static RowReaderHistoryColumns of(const SQLite::Statement& row, const std::string& prefix) {
        // SQLiteCpp throws for a name that is not in the result, so a query must select all 18
        // columns, even those the caller has no use for.
        auto at = [&](const char* name) { return row.getColumnIndex((prefix + name).c_str()); };
        return {at("id"),
                at("start_time"),
                at("end_time"),
                at("source_language"),
                at("target_language"),
                at("original_text"),
                at("translated_text"),
                at("preview_original"),
                at("preview_translated"),
                at("is_favorite"),
                at("user_id"),
                at("ai_summary_basic"),
                at("ai_summary_detailed"),
                at("ai_summary_keywords"),
                at("summary_created_at"),
                at("summary_updated_at"),
                at("summary_language"),
                at("has_summary")};
    }

    // The choice of reader follows the schema: optional readers for nullable columns, and text,
    // integer or flag for the others, where a NULL throws and no entry is returned.
    HistoryEntry read(const SQLite::Statement& row) const {
        auto c = [&](int index) { return row.getColumn(index); };
        HistoryEntry entry;
        entry.id = sql::integer(c(id));
        entry.startTime = sql::integer(c(startTime));
        entry.endTime = sql::optionalInteger(c(endTime));
        entry.sourceLanguage = sql::text(c(sourceLanguage));
        entry.targetLanguage = sql::text(c(targetLanguage));
        entry.originalText = sql::text(c(originalText));
        entry.translatedText = sql::text(c(translatedText));
        entry.previewOriginal = sql::optionalText(c(previewOriginal));
        entry.previewTranslated = sql::optionalText(c(previewTranslated));
        entry.isFavorite = sql::flag(c(isFavorite));
        entry.userId = sql::text(c(userId));
        entry.aiSummaryBasic = sql::optionalText(c(aiSummaryBasic));
        entry.aiSummaryDetailed = sql::optionalText(c(aiSummaryDetailed));
        entry.aiSummaryKeywords = sql::optionalText(c(aiSummaryKeywords));
        entry.summaryCreatedAt = sql::optionalInteger(c(summaryCreatedAt));
        entry.summaryUpdatedAt = sql::optionalInteger(c(summaryUpdatedAt));
        entry.summaryLanguage = sql::optionalText(c(summaryLanguage));
        entry.hasSummary = sql::flag(c(hasSummary));
        return entry;
    }
};

} // namespace

// Looks up all 18 names on each call, which suits a single row or a joined row with a prefix.
HistoryEntry RowReader::historyEntry(const SQLite::Statement& row, const std::string& prefix) {
    return RowReaderHistoryColumns::of(row, prefix).read(row);
}

std::vector<HistoryEntry> RowReader::historyEntries(SQLite::Statement& query) {
    std::vector<HistoryEntry> entries;
    // The first step happens here, so a caller that has already stepped onto a row would lose that
    // row. An empty result returns before any name is looked up.
    if (!query.executeStep()) {
        return entries;
    }
    const RowReaderHistoryColumns columns = RowReaderHistoryColumns::of(query, {});
    // The check above already stands on the first row, so it is read before the next step; a plain
    // while loop would skip it.
    do {
        entries.push_back(columns.read(query));
    } while (query.executeStep());
    return entries;
}

// outcome is passed on as stored text, with no check against a set of known values. A session
// without an end, last activity or history entry gets empty optionals.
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

// Values are given by position, and session_key and segment_key are both texts, so swapping them
// would go unnoticed by the compiler.
CaptionSegmentRecord RowReader::captionSegment(const SQLite::Statement& row,
                                               const std::string& prefix) {
    auto c = [&](const char* name) { return column(row, prefix, name); };
    return CaptionSegmentRecord{sql::text(c("session_key")), sql::text(c("segment_key")),
                                sql::integer(c("ordinal")), sql::text(c("payload"))};
}
