#include "app/core/database/HistoryEntriesCompanion.h"

namespace {
template <typename T> void add(ColumnValues& values, const char* name, const Field<T>& field) {
    if (field.present()) {
        values.emplace_back(name, sql::value(field.value()));
    }
}
} // namespace

HistoryEntriesCompanion
HistoryEntriesCompanion::insert(qint64 startTime, QString sourceLanguage, QString targetLanguage,
                                QString originalText, QString translatedText, QString userId,
                                Field<std::optional<qint64>> endTime,
                                Field<std::optional<QString>> previewOriginal,
                                Field<std::optional<QString>> previewTranslated) {
    HistoryEntriesCompanion companion;
    companion.startTime = startTime;
    companion.sourceLanguage = std::move(sourceLanguage);
    companion.targetLanguage = std::move(targetLanguage);
    companion.originalText = std::move(originalText);
    companion.translatedText = std::move(translatedText);
    companion.userId = std::move(userId);
    companion.endTime = std::move(endTime);
    companion.previewOriginal = std::move(previewOriginal);
    companion.previewTranslated = std::move(previewTranslated);
    return companion;
}

ColumnValues HistoryEntriesCompanion::columns() const {
    ColumnValues values;
    add(values, "id", id);
    add(values, "start_time", startTime);
    add(values, "end_time", endTime);
    add(values, "source_language", sourceLanguage);
    add(values, "target_language", targetLanguage);
    add(values, "original_text", originalText);
    add(values, "translated_text", translatedText);
    add(values, "preview_original", previewOriginal);
    add(values, "preview_translated", previewTranslated);
    add(values, "is_favorite", isFavorite);
    add(values, "user_id", userId);
    add(values, "ai_summary_basic", aiSummaryBasic);
    add(values, "ai_summary_detailed", aiSummaryDetailed);
    add(values, "ai_summary_keywords", aiSummaryKeywords);
    add(values, "summary_created_at", summaryCreatedAt);
    add(values, "summary_updated_at", summaryUpdatedAt);
    add(values, "summary_language", summaryLanguage);
    add(values, "has_summary", hasSummary);
    return values;
}
