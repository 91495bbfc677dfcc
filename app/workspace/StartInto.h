#pragma once

#include "toolkit/async/SharedFuture.h"

#include <exception>
#include <functional>

namespace workspace {

template <typename T>
QCoro::Task<void> settleInto(std::function<QCoro::Task<T>()> start, toolkit::Promise<T> promise) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await start();
            promise.setValue();
        } else {
            promise.setValue(co_await start());
        }
    } catch (...) {
        promise.setError(std::current_exception());
    }
}

// Stores the work's future in `slot` before the work begins (a task runs at once up to its first
// wait), so anything the beginning sets off already sees the work as running and joins it.
template <typename T>
toolkit::SharedFuture<T> startInto(toolkit::SharedFuture<T>& slot,
                                   std::function<QCoro::Task<T>()> start) {
    toolkit::Promise<T> promise;
    slot = promise.future();
    (void)settleInto<T>(std::move(start), promise);
    return promise.future();
}

} // namespace workspace
