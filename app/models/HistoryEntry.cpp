/*
 * Copies, hashes and prints a saved session. copyWith leaves the source entry untouched and
 * changes the favourite mark and summary fields, while hash covers the same fields as the
 * defaulted equality in the header. A new field therefore has to be added to hash and toString by
 * hand, although equality picks it up by itself.
 */
#include "app/models/HistoryEntry.h"

#include "app/models/RecordFormatting.h"

// The summary texts are optionals inside optionals: the outer one says whether to replace, the
// inner one is the new value. An outer value holding an empty inner one clears the text, while a
// plain std::nullopt leaves it as it was.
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
    // Not derived from the texts: clearing the three summaries leaves hasSummary as it was unless
    // the caller changes it too.
    if (changes.hasSummary) {
        copy.hasSummary = *changes.hasSummary;
    }
    return copy;
}

// Each result seeds the next call, so the order of fields counts and equal texts in two different
// fields do not simply cancel out.
std::size_t HistoryEntry::hash() const {
    std::size_t seed = qHash(id);
    seed = qHash(startTime, seed);
    seed = record::hashOf(endTime, seed);
    seed = qHash(sourceLanguage, seed);
    seed = qHash(targetLanguage, seed);
    seed = qHash(originalText, seed);
    seed = qHash(translatedText, seed);
    seed = record::hashOf(previewOriginal, seed);
    seed = record::hashOf(previewTranslated, seed);
    seed = qHash(isFavorite, seed);
    seed = qHash(userId, seed);
    seed = record::hashOf(aiSummaryBasic, seed);
    seed = record::hashOf(aiSummaryDetailed, seed);
    seed = record::hashOf(aiSummaryKeywords, seed);
    seed = record::hashOf(summaryCreatedAt, seed);
    seed = record::hashOf(summaryUpdatedAt, seed);
    seed = record::hashOf(summaryLanguage, seed);
    return qHash(hasSummary, seed);
}

// Prints the original and translated texts in full, so the result can be long and holds what was
// said in the session.
QString HistoryEntry::toString() const {
    return QStringLiteral("HistoryEntry(id: %1, startTime: %2, endTime: %3, sourceLanguage: %4, "
                          "targetLanguage: %5, originalText: %6, translatedText: %7, "
                          "previewOriginal: %8, previewTranslated: %9, isFavorite: %10, "
                          "userId: %11, aiSummaryBasic: %12, aiSummaryDetailed: %13, "
                          "aiSummaryKeywords: %14, summaryCreatedAt: %15, summaryUpdatedAt: %16, "
                          "summaryLanguage: %17, hasSummary: %18)")
        .arg(QString::number(id), QString::number(startTime), record::show(endTime), sourceLanguage,
             targetLanguage, originalText, translatedText, record::show(previewOriginal),
             record::show(previewTranslated))
        .arg(record::show(isFavorite), userId, record::show(aiSummaryBasic),
             record::show(aiSummaryDetailed), record::show(aiSummaryKeywords),
             record::show(summaryCreatedAt), record::show(summaryUpdatedAt),
             record::show(summaryLanguage), record::show(hasSummary));
}
