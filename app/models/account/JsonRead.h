#pragma once

#include "app/core/time/Iso8601.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <optional>

// Strict readers of service replies. Each throws toolkit::FormatError naming the key when it
// is missing or of another type; nothing is coerced (2.0 is not an integer).
namespace jsonread {

const nlohmann::json& requireObject(const nlohmann::json& value);
QString requireString(const nlohmann::json& object, const char* key);
// Absent or null: none; any other non-string value fails.
std::optional<QString> optionalString(const nlohmann::json& object, const char* key);
bool requireBool(const nlohmann::json& object, const char* key);
// Absent or null: `fallback`.
bool optionalBool(const nlohmann::json& object, const char* key, bool fallback);
qint64 requireInt64(const nlohmann::json& object, const char* key);
Instant requireTime(const nlohmann::json& object, const char* key);
// Absent or not a string: none; a string that does not parse fails.
std::optional<Instant> lenientTime(const nlohmann::json& object, const char* key);
QStringList requireStringList(const nlohmann::json& object, const char* key);

} // namespace jsonread
