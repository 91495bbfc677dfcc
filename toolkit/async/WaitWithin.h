#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>

#include <chrono>

namespace toolkit {

// Awaits `wait(remaining)` (a QCoro::Task<bool>: true when what it waits for has happened)
// until it reports true or the whole `bound` has passed, and returns whether it happened in
// time. QCoro's own time-outs run on Qt's coarse timers, which may fire up to 5% early (a
// second early from 20 s up); a bound that is part of a contract must never end early, so
// an early wake-up waits again for what is left.
// `wait` must not report false before its time-out unless it will report true at once when
// asked again (so that no wait spins).
template <typename Wait> QCoro::Task<bool> waitWithin(std::chrono::milliseconds bound, Wait wait) {
    const QDeadlineTimer deadline(bound, Qt::PreciseTimer);
    std::chrono::milliseconds remaining = bound;
    for (;;) {
        if (co_await wait(remaining)) {
            co_return true;
        }
        const std::chrono::nanoseconds left = deadline.remainingTimeAsDuration();
        if (left <= std::chrono::nanoseconds::zero()) {
            co_return false;
        }
        remaining = std::chrono::ceil<std::chrono::milliseconds>(left);
    }
}

} // namespace toolkit
