#include "app/core/database/CaptionSession.h"

#include <QHash>

namespace {
QString show(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}
std::size_t hashOf(const std::optional<qint64>& value, std::size_t seed) {
    return value ? qHash(*value, seed) : qHash(-1, seed);
}
} // namespace

std::size_t CaptionSession::hash() const {
    std::size_t seed = qHash(sessionKey);
    seed = qHash(userId, seed);
    seed = qHash(startedAt, seed);
    seed = hashOf(endedAt, seed);
    seed = hashOf(lastActivityAt, seed);
    seed = qHash(sourceLanguage, seed);
    seed = qHash(targetLanguage, seed);
    seed = qHash(outcome, seed);
    seed = qHash(tailComplete, seed);
    return hashOf(historyEntryId, seed);
}

QString CaptionSession::toString() const {
    return QStringLiteral("CaptionSession(sessionKey: %1, userId: %2, startedAt: %3, endedAt: %4, "
                          "lastActivityAt: %5, sourceLanguage: %6, targetLanguage: %7, "
                          "outcome: %8, tailComplete: %9, historyEntryId: %10)")
        .arg(sessionKey, userId, QString::number(startedAt), show(endedAt), show(lastActivityAt),
             sourceLanguage, targetLanguage, outcome,
             tailComplete ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(show(historyEntryId));
}
