#pragma once

#include "tests/fake_service/AuthEndpoints.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Small readers the endpoint families share: body fields and the caller's identity.
namespace fakeservice::fields {

std::optional<QString> text(const nlohmann::json& body, const char* key);
std::optional<qint64> integer(const nlohmann::json& body, const char* key);
std::optional<bool> boolean(const nlohmann::json& body, const char* key);
std::string utf8(const QString& value);

// The user behind the request's bearer token, when it is a valid one.
std::optional<QString> caller(const AuthEndpoints& auth, const RecordedRequest& request);
Reply unauthorized();
Reply invalidRequest();

} // namespace fakeservice::fields
