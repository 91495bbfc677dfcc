#pragma once

#include "toolkit/async/SharedFuture.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace testsupport {

using namespace std::chrono_literals;

// Pumps the event loop until `condition` holds or `bound` passes; answers the condition.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound = 5s);

// Runs `task` on the event loop until it finishes and returns its result (rethrowing its
// error). Throws instead of hanging when `bound` passes first, which fails the test.
template <typename T>
T runCoro(QCoro::Task<T> task, std::chrono::milliseconds bound = 10s) {
    auto future = toolkit::SharedFuture<T>::fromTask(std::move(task));
    if (!waitUntil([&] { return future.isFinished(); }, bound)) {
        throw std::runtime_error("runCoro: the task did not finish within its bound");
    }
    if constexpr (std::is_void_v<T>) {
        future.result();
    } else {
        return future.result();
    }
}

template <typename T>
T runFuture(toolkit::SharedFuture<T> future, std::chrono::milliseconds bound = 10s) {
    return runCoro(future.toTask(), bound);
}

} // namespace testsupport
