#pragma once

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <exception>

Q_DECLARE_LOGGING_CATEGORY(lcDetachedTask)

namespace detached {

// Logs what ended a task nobody awaits: only the failure's own text, which never holds
// the request that failed.
void logFailure(const QString& what, std::exception_ptr failure);

template <typename T> QCoro::Task<void> awaitAndLog(QCoro::Task<T> task, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        logFailure(what, std::current_exception());
    }
}

} // namespace detached

// Lets `task` run to its end from a button press or another place that cannot await it. A
// failure is logged and goes no further: an exception must not escape a task nobody awaits.
template <typename T> void runDetached(QCoro::Task<T> task, const QString& what) {
    [[maybe_unused]] auto running = detached::awaitAndLog(std::move(task), what);
}
