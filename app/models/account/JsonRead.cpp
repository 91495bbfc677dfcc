/*
 * Typed readers for fields of a JSON reply, all reporting trouble as toolkit::FormatError. Keyed
 * readers look the value up through jsonReadFind, which first insists on an object, then check the
 * type before converting, so the JSON library's own type errors do not surface. requireTime builds
 * on requireString, and both time readers parse with Iso8601.
 */
#include "app/models/account/JsonRead.h"

#include "toolkit/core/Errors.h"

#include <nlohmann/json.hpp>

namespace jsonread {

namespace {

// Returns null for a missing key, while a JSON null comes back as a real pointer; the optional
// readers must test both. The pointer refers into `object` and lasts no longer than it does.
const nlohmann::json* jsonReadFind(const nlohmann::json& object, const char* key) {
    const auto it = requireObject(object).find(key);
    return it == object.end() ? nullptr : &*it;
}

// Never returns, which is why callers can dereference the value straight after the check.
[[noreturn]] void jsonReadWrongType(const char* key, const char* expected) {
    throw toolkit::FormatError(QStringLiteral("\"%1\" must be %2")
                                   .arg(QString::fromLatin1(key), QString::fromLatin1(expected)));
}

// Call only on a value known to be a string; otherwise get throws the library's exception instead
// of FormatError.
QString jsonReadText(const nlohmann::json& value) {
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

// Hands back the same reference, so the check can be chained into a lookup.
const nlohmann::json& requireObject(const nlohmann::json& value) {
    if (!value.is_object()) {
        throw toolkit::FormatError(QStringLiteral("The reply is not a JSON object"));
    }
    return value;
}

QString requireString(const nlohmann::json& object, const char* key) {
    const auto* value = jsonReadFind(object, key);
    if (!value || !value->is_string()) {
        jsonReadWrongType(key, "a string");
    }
    return jsonReadText(*value);
}

// An empty string is a value, not an absence.
std::optional<QString> optionalString(const nlohmann::json& object, const char* key) {
    const auto* value = jsonReadFind(object, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        jsonReadWrongType(key, "a string");
    }
    return jsonReadText(*value);
}

bool requireBool(const nlohmann::json& object, const char* key) {
    const auto* value = jsonReadFind(object, key);
    if (!value || !value->is_boolean()) {
        jsonReadWrongType(key, "a boolean");
    }
    return value->get<bool>();
}

// The fallback covers absence only: with a fallback of true, the text "false" throws and does not
// become true.
bool optionalBool(const nlohmann::json& object, const char* key, bool fallback) {
    const auto* value = jsonReadFind(object, key);
    if (!value || value->is_null()) {
        return fallback;
    }
    if (!value->is_boolean()) {
        jsonReadWrongType(key, "a boolean");
    }
    return value->get<bool>();
}

qint64 requireInt64(const nlohmann::json& object, const char* key) {
    const auto* value = jsonReadFind(object, key);
    if (!value) {
        jsonReadWrongType(key, "an integer");
    }
    // Parsed non-negative integers are held as unsigned and need an upper bound:
    // 9223372036854775807 passes, one more throws instead of wrapping to a negative.
    if (value->is_number_integer() && value->is_number_unsigned()) {
        if (value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            jsonReadWrongType(key, "a 64-bit integer");
        }
        return static_cast<qint64>(value->get<std::uint64_t>());
    }
    if (!value->is_number_integer()) {
        jsonReadWrongType(key, "an integer");
    }
    // What remains is a signed integer, such as a negative one, which already fits.
    return value->get<std::int64_t>();
}

Instant requireTime(const nlohmann::json& object, const char* key) {
    const QString text = requireString(object, key);
    const auto parsed = Iso8601::parse(text);
    if (!parsed) {
        jsonReadWrongType(key, "an ISO-8601 time");
    }
    return *parsed;
}

// The number 1700000000 yields none because it is not a string, whereas the string "soon" throws.
std::optional<Instant> lenientTime(const nlohmann::json& object, const char* key) {
    const auto* value = jsonReadFind(object, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const auto parsed = Iso8601::parse(jsonReadText(*value));
    if (!parsed) {
        jsonReadWrongType(key, "an ISO-8601 time");
    }
    return *parsed;
}

// An empty list is valid. A single element of another type fails the whole list: ["a", 1] throws
// and does not give ["a"].
QStringList requireStringList(const nlohmann::json& object, const char* key) {
    const auto* value = jsonReadFind(object, key);
    if (!value || !value->is_array()) {
        jsonReadWrongType(key, "a list");
    }
    QStringList list;
    for (const auto& element : *value) {
        if (!element.is_string()) {
            jsonReadWrongType(key, "a list of strings");
        }
        list.append(jsonReadText(element));
    }
    return list;
}

} // namespace jsonread
