#pragma once

#include "app/core/time/Iso8601.h"

#include <QString>

#include <optional>

class TranscriptionStartFailure;

// The text of a failed start or stop as the session panel and the floating bar show it: the
// sentence, then "stage/CODE · <attempt time>", and while a capture stop is unconfirmed the
// stop-pending sentence.
class StartFailureText {
public:
    static QString format(const TranscriptionStartFailure& failure,
                          const std::optional<Instant>& attemptStartedAt, bool stopPending,
                          bool chinese);
};
