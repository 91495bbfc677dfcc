/*
 * Holds the values for one insert or update of history_entries, with a Field for each column so
 * that "leave alone" and "write" stay distinct. Code either starts from insert() or sets single
 * fields on an empty companion, then passes columns() to SqlWriter.
 */
#pragma once

#include "app/core/database/Field.h"
#include "app/core/database/SqlValue.h"

#include <QString>

#include <optional>

// A partial history_entries row: only present columns are written.
struct HistoryEntriesCompanion {
    // Left absent for a new row, so that AUTOINCREMENT picks the key.
    Field<qint64> id;
    Field<qint64> startTime;
    // Has three states: absent keeps the stored time, present but empty writes NULL, and present
    // with a number writes that number.
    Field<std::optional<qint64>> endTime;
    Field<QString> sourceLanguage;
    Field<QString> targetLanguage;
    Field<QString> originalText;
    Field<QString> translatedText;
    Field<std::optional<QString>> previewOriginal;
    Field<std::optional<QString>> previewTranslated;
    // A plain bool, so it can be absent but cannot write NULL, which the column does not take.
    Field<bool> isFavorite;
    Field<QString> userId;
    Field<std::optional<QString>> aiSummaryBasic;
    Field<std::optional<QString>> aiSummaryDetailed;
    Field<std::optional<QString>> aiSummaryKeywords;
    Field<std::optional<qint64>> summaryCreatedAt;
    Field<std::optional<qint64>> summaryUpdatedAt;
    Field<std::optional<QString>> summaryLanguage;
    Field<bool> hasSummary;

    // The columns a new saved session needs; everything else takes its default.
    static HistoryEntriesCompanion insert(qint64 startTime, QString sourceLanguage,
                                          QString targetLanguage, QString originalText,
                                          QString translatedText, QString userId,
                                          Field<std::optional<qint64>> endTime = {},
                                          Field<std::optional<QString>> previewOriginal = {},
                                          Field<std::optional<QString>> previewTranslated = {});

    // The present columns in table order.
    ColumnValues columns() const;
};
