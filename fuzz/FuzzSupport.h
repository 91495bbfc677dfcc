#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <type_traits>

namespace fuzzsupport {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The first byte picks a case among `count`; the rest is the input proper.
inline std::size_t take(const std::uint8_t*& data, std::size_t& size, std::size_t count) {
    if (size == 0) {
        return 0;
    }
    const std::size_t choice = data[0] % count;
    ++data;
    --size;
    return choice;
}

namespace detail {

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task,
                         std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>& value,
                         std::exception_ptr& error, bool& done) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            value = co_await std::move(task);
        }
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

} // namespace detail

// The task's result, or what it threw, pumping events (bounded) while it waits. The coroutine
// library's own waitFor never returns for a task that throws before its loop runs.
template <typename T> T settle(QCoro::Task<T> task) {
    using Kept = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Kept> value;
    std::exception_ptr error;
    bool done = false;
    auto waiting = detail::settle<T>(std::move(task), value, error, done);
    const QDeadlineTimer bound(10'000);
    // Resumptions come as posted events: take them as they come, without waiting for more.
    while (!done && !bound.hasExpired()) {
        QCoreApplication::processEvents();
    }
    if (!done) {
        std::abort(); // the reader never finished
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*value);
    }
}

} // namespace fuzzsupport
