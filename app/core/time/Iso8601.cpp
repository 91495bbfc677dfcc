/*
 * Turns instants into ISO-8601 text and back, working on 64-bit counts of microseconds since
 * 1970-01-01 UTC. Writing splits the count into a day and a time within it, then maps the day to a
 * calendar date. Reading walks a cursor once over the trimmed text and gives up at the first
 * mismatch. The fields become wall-clock seconds, the zone offset is subtracted, and only then is
 * the fraction joined in under an overflow check. The two date helpers are inverses and must
 * change together.
 */
#include "app/core/time/Iso8601.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace {

using std::chrono::microseconds;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    // Years start in March here, which puts the leap day last, so January and February count to
    // the year before. 1970-01-01 gives y = 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted to round down: y = -1 gives
    // era -1 and yoe 399, never a negative yoe.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

struct Civil {
    qint64 year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil(): z = 0 becomes 719468, then era 4, doe 135080, yoe 369, doy 306
// and mp 10, which is 1970-01-01.
constexpr Civil civilFromDays(qint64 z) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing, or the last day of a leap year would spill into the
    // next: doe 1460 gives 1459 / 365 = 3, not 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

bool isLeap(qint64 y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// seconds * 10^6 + micros (0 <= micros < 10^6) when it fits in 64 bits. Near the lower
// limit the seconds alone would overflow, so a negative second borrows its fraction first.
std::optional<qint64> checkedMicroseconds(qint64 seconds, qint64 micros) {
    // For example, -1 s and 250000 become 0 s and -750000, the same instant.
    if (seconds < 0 && micros > 0) {
        seconds += 1;
        micros -= 1'000'000;
    }
    qint64 total = 0;
    if (__builtin_mul_overflow(seconds, qint64{1'000'000}, &total) ||
        __builtin_add_overflow(total, micros, &total)) {
        return std::nullopt;
    }
    return total;
}

// `m` indexes the table and must be 1 to 12; parse() checks the month before it calls this.
unsigned daysInMonth(qint64 y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// A forward-only reader over the text. It keeps a reference, so the string must outlive it. A
// failed digits() may already have moved past some digits, so callers stop there and do not retry.
class Cursor {
public:
    explicit Cursor(const QString& text)
        : m_text(text) {}
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }
    bool take(QChar c) {
        if (peek() == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Exactly `count` digits.
    std::optional<qint64> digits(int count) {
        qint64 value = 0;
        for (int i = 0; i < count; ++i) {
            // isDigit() also accepts digits of other scripts, for which subtracting '0' would give
            // nonsense, hence the ASCII limit.
            if (atEnd() || !peek().isDigit() || peek().unicode() > 127) {
                return std::nullopt;
            }
            value = value * 10 + (peek().unicode() - '0');
            ++m_pos;
        }
        return value;
    }
    bool peekDigit() const {
        return !atEnd() && peek().unicode() >= '0' && peek().unicode() <= '9';
    }

private:
    const QString& m_text;
    qsizetype m_pos = 0;
};

} // namespace

Instant Iso8601::nowUtc() {
    return std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::now());
}

QString Iso8601::format(Instant instant) {
    const qint64 micros = toMicroseconds(instant);
    constexpr qint64 kPerDay = 86'400'000'000LL;
    qint64 days = micros / kPerDay;
    qint64 rest = micros % kPerDay;
    // Before 1970 the remainder is negative, so a day is borrowed: -1 microsecond becomes day -1
    // with 86399999999 left, written as 1969-12-31T23:59:59.999999Z.
    if (rest < 0) {
        rest += kPerDay;
        --days;
    }
    const Civil c = civilFromDays(days);
    const qint64 secondsOfDay = rest / 1'000'000;
    const qint64 fraction = rest % 1'000'000;
    QString year;
    // The sign tells parse() to expect six digits instead of four, so both sides must agree on
    // this range; year -1 is written -000001.
    if (c.year >= 0 && c.year <= 9999) {
        year = QStringLiteral("%1").arg(c.year, 4, 10, QLatin1Char('0'));
    } else {
        year = (c.year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
               QStringLiteral("%1").arg(c.year < 0 ? -c.year : c.year, 6, 10, QLatin1Char('0'));
    }
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(year)
                       .arg(c.month, 2, 10, QLatin1Char('0'))
                       .arg(c.day, 2, 10, QLatin1Char('0'))
                       .arg(secondsOfDay / 3600, 2, 10, QLatin1Char('0'))
                       .arg((secondsOfDay / 60) % 60, 2, 10, QLatin1Char('0'))
                       .arg(secondsOfDay % 60, 2, 10, QLatin1Char('0'))
                       .arg(fraction / 1000, 3, 10, QLatin1Char('0'));
    // A fraction of 5000 gives .005 and 5001 gives .005001.
    if (fraction % 1000 != 0) {
        text += QStringLiteral("%1").arg(fraction % 1000, 3, 10, QLatin1Char('0'));
    }
    return text + QLatin1Char('Z');
}

std::optional<Instant> Iso8601::parse(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty() || text.size() > 64) {
        return std::nullopt;
    }
    Cursor in(text);
    qint64 year = 0;
    // A signed year must have exactly six digits and an unsigned one exactly four, because in the
    // form without dashes nothing else marks where the month starts.
    if (in.peek() == QLatin1Char('+') || in.peek() == QLatin1Char('-')) {
        const bool negative = in.peek() == QLatin1Char('-');
        in.take(in.peek());
        auto y = in.digits(6);
        if (!y) {
            return std::nullopt;
        }
        year = negative ? -*y : *y;
    } else {
        auto y = in.digits(4);
        if (!y) {
            return std::nullopt;
        }
        year = *y;
    }
    // The first dash decides the form: 2026-12-15 and 20261215 both pass, while 2026-1215 is
    // refused.
    const bool extended = in.take(QLatin1Char('-'));
    auto month = in.digits(2);
    if (!month || (extended && !in.take(QLatin1Char('-')))) {
        return std::nullopt;
    }
    auto day = in.digits(2);
    // The month test comes before daysInMonth() in the chain, which keeps its table index in
    // range.
    if (!day || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(year, static_cast<unsigned>(*month))) {
        return std::nullopt;
    }
    qint64 hour = 0, minute = 0, second = 0, micros = 0;
    bool hasTime = false;
    if (in.take(QLatin1Char('T')) || in.take(QLatin1Char('t')) || in.take(QLatin1Char(' '))) {
        hasTime = true;
        auto h = in.digits(2);
        if (!h) {
            return std::nullopt;
        }
        // Minutes are required. As with the date, the first colon decides whether one must also
        // stand before the seconds.
        const bool colon = in.take(QLatin1Char(':'));
        auto m = in.digits(2);
        if (!m) {
            return std::nullopt;
        }
        hour = *h;
        minute = *m;
        if ((colon && in.take(QLatin1Char(':'))) || (!colon && in.peekDigit())) {
            auto s = in.digits(2);
            if (!s) {
                return std::nullopt;
            }
            second = *s;
            if (in.take(QLatin1Char('.')) || in.take(QLatin1Char(','))) {
                if (!in.peekDigit()) {
                    return std::nullopt;
                }
                int count = 0;
                while (in.peekDigit()) {
                    const auto digit = *in.digits(1);
                    // Digits past the sixth are read but dropped, so the fraction is cut and not
                    // rounded: .1234567 gives 123456. Shorter ones are padded below, .5 becoming
                    // 500000.
                    if (count < 6) {
                        micros = micros * 10 + digit;
                    }
                    ++count;
                }
                for (int i = count; i < 6; ++i) {
                    micros *= 10;
                }
            }
        }
        // 24:00 and a leap second of 60 are refused.
        if (hour > 23 || minute > 59 || second > 59) {
            return std::nullopt;
        }
    }
    std::optional<qint64> offsetSeconds;
    // A zone is read only after a time, so a bare date followed by Z fails the end-of-text check
    // below.
    if (hasTime && (in.take(QLatin1Char('Z')) || in.take(QLatin1Char('z')))) {
        offsetSeconds = 0;
    } else if (hasTime && (in.peek() == QLatin1Char('+') || in.peek() == QLatin1Char('-'))) {
        const int sign = in.peek() == QLatin1Char('-') ? -1 : 1;
        in.take(in.peek());
        auto oh = in.digits(2);
        if (!oh) {
            return std::nullopt;
        }
        qint64 om = 0;
        if (in.take(QLatin1Char(':')) || in.peekDigit()) {
            auto m = in.digits(2);
            if (!m) {
                return std::nullopt;
            }
            om = *m;
        }
        if (*oh > 23 || om > 59) {
            return std::nullopt;
        }
        // The sign covers hours and minutes together: -05:30 is -19800 seconds.
        offsetSeconds = sign * (*oh * 3600 + om * 60);
    }
    // Leftover text makes the whole value invalid, which also catches mixed forms such as 10:2005.
    if (!in.atEnd()) {
        return std::nullopt;
    }
    const qint64 days =
        daysFromCivil(year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    qint64 wallSeconds = days * 86400 + hour * 3600 + minute * 60 + second;
    // A bare date gets here too and means local midnight. The year limit applies only without a
    // zone: year +200000 passes with a Z but not as local time.
    if (!offsetSeconds) {
        // Local time: let Qt resolve the zone rules for that wall-clock time.
        if (year < -9999 || year > 99999) {
            return std::nullopt;
        }
        const QDateTime local(
            QDate(static_cast<int>(year), static_cast<int>(*month), static_cast<int>(*day)),
            QTime(static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second)),
            Qt::LocalTime);
        if (!local.isValid()) {
            return std::nullopt;
        }
        // Only the offset is taken from Qt; the fraction is left out of the QDateTime and added
        // later at full precision.
        offsetSeconds = local.offsetFromUtc();
    }
    // Wall clock minus offset is UTC: 10:00+08:00 becomes 02:00Z.
    wallSeconds -= *offsetSeconds;
    // Six-digit years reach past what 64 bits of microseconds hold (about 292,000 years
    // either side of 1970): such an instant is refused, never wrapped.
    const auto total = checkedMicroseconds(wallSeconds, micros);
    if (!total) {
        return std::nullopt;
    }
    return fromMicroseconds(*total);
}
