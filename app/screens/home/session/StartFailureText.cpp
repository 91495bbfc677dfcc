/*
 * Joins a failure's message, its code line and, if needed, a stop-pending sentence into one string
 * separated by newlines.
 */
#include "app/screens/home/session/StartFailureText.h"

#include "app/core/realtime/TranscriptionStartFailure.h"

QString StartFailureText::format(const TranscriptionStartFailure& failure,
                                 const std::optional<Instant>& attemptStartedAt, bool stopPending,
                                 bool chinese) {
    QString text = failure.message(chinese) + QLatin1Char('\n') + failure.toString() +
                   QStringLiteral(" · ") +
                   (attemptStartedAt ? Iso8601::format(*attemptStartedAt) : QString());
    // A temporary failure is made only to borrow its message, so this sentence has the same source
    // and language choice as the first.
    if (stopPending) {
        text += QLatin1Char('\n') + TranscriptionStartFailure(TranscriptionStartStage::capture,
                                                              QStringLiteral("STOP_PENDING"))
                                        .message(chinese);
    }
    return text;
}
