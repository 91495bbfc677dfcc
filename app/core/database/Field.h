#pragma once

#include <optional>
#include <utility>

// One column of a partial row: absent (not written) or present. A nullable column's
// present value may itself be empty, which writes NULL.
template <typename T> class Field {
public:
    Field() = default;
    Field(T value)
        : m_value(std::move(value)) {} // NOLINT: a present value reads naturally

    bool present() const { return m_value.has_value(); }
    const T& value() const { return *m_value; }

    friend bool operator==(const Field&, const Field&) = default;

private:
    std::optional<T> m_value;
};
