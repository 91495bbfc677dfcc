#pragma once

#include <cstdint>

namespace toolkit {

// Counts attempts so that a late result of an older attempt can be recognised and dropped.
class Generation {
public:
    using Value = std::uint64_t;

    Value next() { return ++m_current; }
    Value current() const { return m_current; }
    bool isCurrent(Value value) const { return value == m_current; }

private:
    Value m_current = 0;
};

} // namespace toolkit
