/*
 * Hashes and prints a caption session from the same ten fields that the defaulted equality
 * compares, so equal sessions hash alike.
 */
#include "app/core/database/CaptionSession.h"

#include "app/models/RecordFormatting.h"

std::size_t CaptionSession::hash() const {
    // Each result seeds the next hash, so order counts: swapping the two languages normally
    // changes the outcome.
    std::size_t seed = qHash(sessionKey);
    seed = qHash(userId, seed);
    seed = qHash(startedAt, seed);
    seed = record::hashOf(endedAt, seed);
    seed = record::hashOf(lastActivityAt, seed);
    seed = qHash(sourceLanguage, seed);
    seed = qHash(targetLanguage, seed);
    seed = qHash(outcome, seed);
    seed = qHash(tailComplete, seed);
    return record::hashOf(historyEntryId, seed);
}

QString CaptionSession::toString() const {
    // The first call fills %1 to %9 together; %10 is left for the second call.
    return QStringLiteral("CaptionSession(sessionKey: %1, userId: %2, startedAt: %3, endedAt: %4, "
                          "lastActivityAt: %5, sourceLanguage: %6, targetLanguage: %7, "
                          "outcome: %8, tailComplete: %9, historyEntryId: %10)")
        .arg(sessionKey, userId, QString::number(startedAt), record::show(endedAt),
             record::show(lastActivityAt), sourceLanguage, targetLanguage, outcome,
             record::show(tailComplete))
        .arg(record::show(historyEntryId));
}
