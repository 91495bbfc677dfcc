#pragma once

#include "toolkit/async/SharedFuture.h"
#include "toolkit/core/Errors.h"

#include <QTimer>

#include <chrono>

namespace toolkit {

// Waits for `future` at most `timeout`; then fails with TimeoutError. The work behind the
// future goes on running: only the wait ends.
template <typename T>
QCoro::Task<T> withTimeout(SharedFuture<T> future, std::chrono::milliseconds timeout,
                           QString message = QStringLiteral("Timed out")) {
    if (!future.isFinished()) {
        Promise<T> race;
        auto timer = std::make_shared<QTimer>();
        timer->setSingleShot(true);
        // A coarse timer may fire up to 5% early; a bound is never cut short.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, [race, message]() mutable {
            race.setError(std::make_exception_ptr(TimeoutError(message)));
        });
        timer->start(timeout);
        future.then(timer.get(), [race, future]() mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    future.result();
                    race.setValue();
                } else {
                    race.setValue(future.result());
                }
            } catch (...) {
                race.setError(std::current_exception());
            }
        });
        auto outcome = race.future();
        if constexpr (std::is_void_v<T>) {
            co_await outcome;
            co_return;
        } else {
            co_return co_await outcome;
        }
    }
    if constexpr (std::is_void_v<T>) {
        future.result();
    } else {
        co_return future.result();
    }
}

template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout,
                           QString message = QStringLiteral("Timed out")) {
    return withTimeout(SharedFuture<T>::fromTask(std::move(task)), timeout, std::move(message));
}

} // namespace toolkit
