#pragma once

#include "toolkit/async/SharedFuture.h"

#include <functional>

namespace toolkit {

// Work that must not interleave: each step starts only after the previous one finished,
// whatever its outcome. A failed step fails only its own future.
class SerialChain {
public:
    template <typename T>
    SharedFuture<T> enqueue(std::function<QCoro::Task<T>()> step) {
        auto previous = m_tail;
        auto future = SharedFuture<T>::fromTask(runAfter<T>(previous, std::move(step)));
        m_tail = SharedFuture<void>::fromTask(settle<T>(future));
        return future;
    }

    // Finishes when every step enqueued so far has finished.
    SharedFuture<void> drained() const { return m_tail.isValid() ? m_tail : SharedFuture<void>::ready(); }

private:
    template <typename T>
    static QCoro::Task<T> runAfter(SharedFuture<void> previous, std::function<QCoro::Task<T>()> step) {
        if (previous.isValid()) {
            co_await previous; // never fails: see settle()
        }
        co_return co_await step();
    }

    template <typename T> static QCoro::Task<void> settle(SharedFuture<T> future) {
        try {
            co_await future;
        } catch (...) {
        }
    }

    SharedFuture<void> m_tail;
};

} // namespace toolkit
