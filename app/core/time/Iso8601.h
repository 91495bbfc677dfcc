#pragma once

#include <QString>

#include <chrono>
#include <optional>

// An instant in UTC with microsecond precision (QDateTime keeps milliseconds only).
using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// The one ISO-8601 writer and reader of the library.
class Iso8601 {
public:
    // 2026-12-15T02:20:05.000Z; three more fraction digits only when the microseconds are not
    // zero; a six-digit signed year outside 0..9999.
    static QString format(Instant instant);

    // Accepts a date, or a date and time (T or a space between) with an optional fraction of
    // any length and an optional zone (Z, +hh:mm, +hhmm, +hh). A value without a zone is local
    // time. Answers nothing for text that does not parse.
    static std::optional<Instant> parse(const QString& text);

    static Instant fromMicroseconds(qint64 micros) {
        return Instant(std::chrono::microseconds(micros));
    }
    static qint64 toMicroseconds(Instant instant) { return instant.time_since_epoch().count(); }
    static Instant nowUtc();
};
