#include "app/models/HistoryEntry.h"

#include <QHash>

namespace {

QString show(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}
QString show(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}
QString show(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::size_t hashOf(const std::optional<QString>& value, std::size_t seed) {
    return value ? qHash(*value, seed) : qHash(0, seed);
}
std::size_t hashOf(const std::optional<qint64>& value, std::size_t seed) {
    return value ? qHash(*value, seed) : qHash(-1, seed);
}

} // namespace

HistoryEntry HistoryEntry::copyWith(const Changes& changes) const {
    HistoryEntry copy = *this;
    if (changes.isFavorite) {
        copy.isFavorite = *changes.isFavorite;
    }
    if (changes.aiSummaryBasic) {
        copy.aiSummaryBasic = *changes.aiSummaryBasic;
    }
    if (changes.aiSummaryDetailed) {
        copy.aiSummaryDetailed = *changes.aiSummaryDetailed;
    }
    if (changes.aiSummaryKeywords) {
        copy.aiSummaryKeywords = *changes.aiSummaryKeywords;
    }
    if (changes.hasSummary) {
        copy.hasSummary = *changes.hasSummary;
    }
    return copy;
}

std::size_t HistoryEntry::hash() const {
    std::size_t seed = qHash(id);
    seed = qHash(startTime, seed);
    seed = hashOf(endTime, seed);
    seed = qHash(sourceLanguage, seed);
    seed = qHash(targetLanguage, seed);
    seed = qHash(originalText, seed);
    seed = qHash(translatedText, seed);
    seed = hashOf(previewOriginal, seed);
    seed = hashOf(previewTranslated, seed);
    seed = qHash(isFavorite, seed);
    seed = qHash(userId, seed);
    seed = hashOf(aiSummaryBasic, seed);
    seed = hashOf(aiSummaryDetailed, seed);
    seed = hashOf(aiSummaryKeywords, seed);
    seed = hashOf(summaryCreatedAt, seed);
    seed = hashOf(summaryUpdatedAt, seed);
    seed = hashOf(summaryLanguage, seed);
    return qHash(hasSummary, seed);
}

QString HistoryEntry::toString() const {
    return QStringLiteral("HistoryEntry(id: %1, startTime: %2, endTime: %3, sourceLanguage: %4, "
                          "targetLanguage: %5, originalText: %6, translatedText: %7, "
                          "previewOriginal: %8, previewTranslated: %9, isFavorite: %10, "
                          "userId: %11, aiSummaryBasic: %12, aiSummaryDetailed: %13, "
                          "aiSummaryKeywords: %14, summaryCreatedAt: %15, summaryUpdatedAt: %16, "
                          "summaryLanguage: %17, hasSummary: %18)")
        .arg(QString::number(id), QString::number(startTime), show(endTime), sourceLanguage,
             targetLanguage, originalText, translatedText, show(previewOriginal),
             show(previewTranslated))
        .arg(show(isFavorite), userId, show(aiSummaryBasic), show(aiSummaryDetailed),
             show(aiSummaryKeywords), show(summaryCreatedAt), show(summaryUpdatedAt),
             show(summaryLanguage), show(hasSummary));
}
