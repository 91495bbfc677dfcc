/*
 * Stores a finished caption session for tests and returns its history entry. One helper builds the
 * source and translation segments of a sentence; the other collects these pairs and takes the
 * repository through begin, checkpoint and finish, running each step to its end before the next.
 */
#pragma once

#include "app/core/repositories/CaptionRepository.h"
#include "tests/support/CoroTest.h"

#include <QHash>

namespace testsupport {

// Spoken sentence `n` and its translation, as the realtime service settles them.
inline std::vector<CaptionSegment> settledCaptionPair(int n, qint64 speaker) {
    // Used twice: as the id of the source segment and as the reference by which the translation
    // points back to it.
    const QString source = QStringLiteral("s-%1").arg(n);
    // Source items form a chain through the previous item's id: sentence 2 names item-1, while
    // sentence 0 has no predecessor and passes nullopt.
    return {CaptionSegment(source, CaptionKind::source, 0, QStringLiteral("system"), 1,
                           QStringLiteral("Sentence %1 of the meeting, spoken clearly.").arg(n),
                           CaptionStatus::completed, std::nullopt, QStringLiteral("item-%1").arg(n),
                           n ? std::optional(QStringLiteral("item-%1").arg(n - 1)) : std::nullopt,
                           std::nullopt, QStringLiteral("en"), speaker, std::nullopt),
            CaptionSegment(QStringLiteral("t-%1").arg(n), CaptionKind::translation, 0,
                           QStringLiteral("system"), 1, QStringLiteral("会议第%1句。").arg(n),
                           CaptionStatus::completed, source, std::nullopt, std::nullopt,
                           std::nullopt, QStringLiteral("zh"), std::nullopt, std::nullopt)};
}

// A session of `sentences` settled pairs stored the way the session engine stores one, and
// its history entry.
inline HistoryEntry storeCaptionSession(CaptionRepository& repository, const QString& userId,
                                        const QString& sessionKey, qint64 startedAt, int sentences,
                                        const QString& outcome = QStringLiteral("completed"),
                                        bool tailComplete = true) {
    runCoro(repository.begin(sessionKey, userId, startedAt, QStringLiteral("en"),
                             QStringLiteral("zh")));
    std::vector<CaptionSegment> segments;
    QHash<QString, qint64> ordinals;
    for (int n = 0; n < sentences; ++n) {
        for (CaptionSegment& segment : settledCaptionPair(n, n % 2)) {
            // The ordinal is the number of segments stored so far, so sentence 2 gets 4 for its
            // source and 5 for its translation. Key and size must be read before the push, which
            // moves the segment away and makes the vector longer.
            ordinals.insert(segment.key(), qint64(segments.size()));
            segments.push_back(std::move(segment));
        }
    }
    runCoro(repository.checkpoint(userId, sessionKey, segments, ordinals), std::chrono::minutes(2));
    // The session ends one second per sentence after its start: three sentences end it at
    // startedAt + 3000.
    auto entry = runCoro(repository.finish(userId, sessionKey, startedAt + sentences * 1000LL,
                                           outcome, tailComplete));
    return entry.value();
}

} // namespace testsupport
