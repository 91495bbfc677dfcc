#pragma once

#include "toolkit/core/Errors.h"

#include <QString>

#include <exception>
#include <variant>

namespace toolkit::state {

// The value of a future cell: loading, data or error.
template <typename T> class AsyncValue {
public:
    static AsyncValue loading() { return AsyncValue(); }
    static AsyncValue data(T value) {
        AsyncValue result;
        result.m_state.template emplace<1>(std::move(value));
        return result;
    }
    static AsyncValue error(std::exception_ptr error) {
        AsyncValue result;
        result.m_state.template emplace<2>(std::move(error));
        return result;
    }

    bool isLoading() const { return m_state.index() == 0; }
    bool hasValue() const { return m_state.index() == 1; }
    bool hasError() const { return m_state.index() == 2; }

    // The data; rethrows the error, and throws StateError while loading.
    const T& value() const {
        if (hasError()) {
            std::rethrow_exception(std::get<2>(m_state));
        }
        if (isLoading()) {
            throw StateError(QStringLiteral("The value is still loading"));
        }
        return std::get<1>(m_state);
    }

    // The data, or null while loading or failed.
    const T* valueOrNull() const { return hasValue() ? &std::get<1>(m_state) : nullptr; }

    // The failure, or null.
    std::exception_ptr error() const { return hasError() ? std::get<2>(m_state) : nullptr; }

    // The failure's text (what() of a standard exception), or an empty text.
    QString errorText() const {
        if (!hasError()) {
            return {};
        }
        try {
            std::rethrow_exception(std::get<2>(m_state));
        } catch (const std::exception& failure) {
            return QString::fromStdString(failure.what());
        } catch (...) {
            return QStringLiteral("Unknown error");
        }
    }

private:
    AsyncValue() = default;
    std::variant<std::monostate, T, std::exception_ptr> m_state;
};

} // namespace toolkit::state
