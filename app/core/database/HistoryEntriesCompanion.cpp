/*
 * Turns a partial history row into the name and value pairs that SqlWriter takes. insert() fills a
 * companion with what a new row must have, and columns() later walks the fields and leaves out the
 * absent ones. A column missing from the pairs is not named in the SQL, so an insert gives it its
 * default and an update leaves it as it was.
 */
#include "app/core/database/HistoryEntriesCompanion.h"

#include "app/core/database/ColumnWriter.h"

HistoryEntriesCompanion
HistoryEntriesCompanion::insert(qint64 startTime, QString sourceLanguage, QString targetLanguage,
                                QString originalText, QString translatedText, QString userId,
                                Field<std::optional<qint64>> endTime,
                                Field<std::optional<QString>> previewOriginal,
                                Field<std::optional<QString>> previewTranslated) {
    HistoryEntriesCompanion companion;
    // id, isFavorite and the summary fields stay absent, so SQLite assigns the id and both flags
    // start at 0.
    companion.startTime = startTime;
    companion.sourceLanguage = std::move(sourceLanguage);
    companion.targetLanguage = std::move(targetLanguage);
    companion.originalText = std::move(originalText);
    companion.translatedText = std::move(translatedText);
    companion.userId = std::move(userId);
    // These three arrive as Fields and keep their state: an absent one is not written, a present
    // but empty one writes NULL.
    companion.endTime = std::move(endTime);
    companion.previewOriginal = std::move(previewOriginal);
    companion.previewTranslated = std::move(previewTranslated);
    return companion;
}

// The names must match DatabaseSchema::historyEntries(). A companion from insert() without its
// optional arguments yields six pairs, from start_time to user_id.
ColumnValues HistoryEntriesCompanion::columns() const {
    ColumnValues values;
    addColumn(values, "id", id);
    addColumn(values, "start_time", startTime);
    addColumn(values, "end_time", endTime);
    addColumn(values, "source_language", sourceLanguage);
    addColumn(values, "target_language", targetLanguage);
    addColumn(values, "original_text", originalText);
    addColumn(values, "translated_text", translatedText);
    addColumn(values, "preview_original", previewOriginal);
    addColumn(values, "preview_translated", previewTranslated);
    addColumn(values, "is_favorite", isFavorite);
    addColumn(values, "user_id", userId);
    addColumn(values, "ai_summary_basic", aiSummaryBasic);
    addColumn(values, "ai_summary_detailed", aiSummaryDetailed);
    addColumn(values, "ai_summary_keywords", aiSummaryKeywords);
    addColumn(values, "summary_created_at", summaryCreatedAt);
    addColumn(values, "summary_updated_at", summaryUpdatedAt);
    addColumn(values, "summary_language", summaryLanguage);
    addColumn(values, "has_summary", hasSummary);
    return values;
}
