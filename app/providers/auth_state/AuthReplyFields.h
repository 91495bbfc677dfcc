#pragma once

#include "app/core/time/Iso8601.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// Strict readers of the service's session replies, shared by the sign-in state's flows.
namespace authstate {

std::string utf8(const QString& text);

// A string field: nothing when absent or null; a format error for another JSON type.
std::optional<QString> stringField(const nlohmann::json& object, const char* key);

// A number of seconds, checked before it is narrowed.
std::optional<double> secondsField(const nlohmann::json& object, const char* key);

// The "user" object of a reply: nothing when absent or null; a format error when not an object.
std::optional<nlohmann::json> userObject(const nlohmann::json& reply);

nlohmann::json decodeObject(const QByteArray& body);
QByteArray jsonBody(const nlohmann::ordered_json& json);

// The "exp" of a three-part token's payload; nothing when the payload is not valid.
std::optional<Instant> tokenExpiry(const QString& token);

} // namespace authstate
