#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <optional>

// One saved session as the history lists it (a row of history_entries). Times are
// milliseconds since the Unix epoch.
struct HistoryEntry {
    qint64 id = 0;
    qint64 startTime = 0;
    std::optional<qint64> endTime;
    QString sourceLanguage;
    QString targetLanguage;
    QString originalText;
    QString translatedText;
    std::optional<QString> previewOriginal;
    std::optional<QString> previewTranslated;
    bool isFavorite = false;
    QString userId;
    std::optional<QString> aiSummaryBasic;
    std::optional<QString> aiSummaryDetailed;
    std::optional<QString> aiSummaryKeywords;
    std::optional<qint64> summaryCreatedAt;
    std::optional<qint64> summaryUpdatedAt;
    std::optional<QString> summaryLanguage;
    bool hasSummary = false;

    // The fields a copy can replace; unset ones are kept.
    struct Changes {
        std::optional<bool> isFavorite;
        std::optional<std::optional<QString>> aiSummaryBasic;
        std::optional<std::optional<QString>> aiSummaryDetailed;
        std::optional<std::optional<QString>> aiSummaryKeywords;
        std::optional<bool> hasSummary;
    };
    HistoryEntry copyWith(const Changes& changes) const;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
    std::size_t hash() const;
    // "HistoryEntry(id: 1, startTime: ..., ...)"
    QString toString() const;
};
