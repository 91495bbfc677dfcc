#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace toolkit {

template <typename T = void> class SharedFuture;
template <typename T = void> class Promise;

namespace detail {

struct Unit {};

template <typename T> using StoredValue = std::conditional_t<std::is_void_v<T>, Unit, T>;

template <typename T> struct FutureState {
    std::optional<StoredValue<T>> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
    std::vector<std::function<void()>> callbacks;

    bool finished() const { return value.has_value() || error != nullptr; }

    // Waiters run in the order they started waiting; new waiters added while resuming
    // see a finished state and do not suspend.
    void complete() {
        auto waiting = std::exchange(waiters, {});
        auto pending = std::exchange(callbacks, {});
        for (auto handle : waiting) {
            handle.resume();
        }
        for (auto& callback : pending) {
            callback();
        }
    }
};

} // namespace detail

// A result that any number of coroutines can await (a QCoro::Task can be awaited only once).
// Completion and awaiting happen on one thread, the one of the owning event loop.
template <typename T> class SharedFuture {
public:
    using State = detail::FutureState<T>;

    SharedFuture() = default;

    bool isValid() const { return m_state != nullptr; }
    bool isFinished() const { return m_state && m_state->finished(); }
    bool hasError() const { return m_state && m_state->error != nullptr; }

    // The value of a finished future; rethrows its error.
    decltype(auto) result() const {
        if (m_state->error) {
            std::rethrow_exception(m_state->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return static_cast<const T&>(*m_state->value);
        }
    }

    // Calls `callback` once the future finishes (at once when it already has), unless
    // `context` was destroyed meanwhile.
    void then(QObject* context, std::function<void()> callback) const {
        if (isFinished()) {
            callback();
            return;
        }
        QPointer<QObject> guard(context);
        m_state->callbacks.push_back([guard, callback = std::move(callback)] {
            if (guard) {
                callback();
            }
        });
    }

    auto operator co_await() const noexcept {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->finished(); }
            void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
            auto await_resume() const {
                if (state->error) {
                    std::rethrow_exception(state->error);
                }
                if constexpr (!std::is_void_v<T>) {
                    return T(*state->value);
                }
            }
        };
        return Awaiter{m_state};
    }

    // Starts awaiting `task` now and shares its outcome.
    static SharedFuture fromTask(QCoro::Task<T> task);

    template <typename U = T>
        requires(!std::is_void_v<U>)
    static SharedFuture ready(U value) {
        Promise<T> promise;
        promise.setValue(std::move(value));
        return promise.future();
    }

    static SharedFuture ready()
        requires std::is_void_v<T>
    {
        Promise<T> promise;
        promise.setValue();
        return promise.future();
    }

    static SharedFuture failed(std::exception_ptr error) {
        Promise<T> promise;
        promise.setError(std::move(error));
        return promise.future();
    }

    // A task that awaits this future; for APIs that take a QCoro::Task.
    QCoro::Task<T> toTask() const {
        SharedFuture self = *this;
        co_return co_await self;
    }

private:
    friend class Promise<T>;
    explicit SharedFuture(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

// The writing end of a SharedFuture. Completing a finished promise is ignored, so a
// time-out and a late result can race without harm.
template <typename T> class Promise {
public:
    Promise() : m_state(std::make_shared<detail::FutureState<T>>()) {}

    SharedFuture<T> future() const { return SharedFuture<T>(m_state); }
    bool isFinished() const { return m_state->finished(); }

    template <typename U = T>
        requires(!std::is_void_v<U>)
    bool setValue(U value) {
        if (m_state->finished()) {
            return false;
        }
        m_state->value.emplace(std::move(value));
        m_state->complete();
        return true;
    }

    bool setValue()
        requires std::is_void_v<T>
    {
        if (m_state->finished()) {
            return false;
        }
        m_state->value.emplace();
        m_state->complete();
        return true;
    }

    bool setError(std::exception_ptr error) {
        if (m_state->finished()) {
            return false;
        }
        m_state->error = std::move(error);
        m_state->complete();
        return true;
    }

private:
    std::shared_ptr<detail::FutureState<T>> m_state;
};

namespace detail {

template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, Promise<T> promise) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            promise.setValue();
        } else {
            promise.setValue(co_await std::move(task));
        }
    } catch (...) {
        promise.setError(std::current_exception());
    }
}

} // namespace detail

template <typename T> SharedFuture<T> SharedFuture<T>::fromTask(QCoro::Task<T> task) {
    Promise<T> promise;
    // The driver catches everything, so nothing escapes a task that nobody awaits.
    detail::drive(std::move(task), promise);
    return promise.future();
}

} // namespace toolkit
