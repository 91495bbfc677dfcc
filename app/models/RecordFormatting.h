#pragma once

#include <QHash>
#include <QString>

#include <optional>

// How plain records print and hash their optional fields: "null" for an absent value, and a
// hash that tells an absent value from a present one.
namespace record {

inline QString show(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}
inline QString show(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QStringLiteral("null");
}
inline QString show(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline std::size_t hashOf(const std::optional<QString>& value, std::size_t seed) {
    return value ? qHash(*value, seed) : qHash(0, seed);
}
inline std::size_t hashOf(const std::optional<qint64>& value, std::size_t seed) {
    return value ? qHash(*value, seed) : qHash(-1, seed);
}

} // namespace record
