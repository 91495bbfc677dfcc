/*
 * Reads typed fields from a JSON body and gives nothing when the body is not an object, the key is
 * absent or the value has another type, so an endpoint can refuse all these cases with one check.
 * The shared 401 and 400 replies are built here too.
 */
#include "tests/fake_service/RequestFields.h"

namespace fakeservice::fields {

std::optional<QString> text(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> integer(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto it = body.find(key);
    // The JSON type must match exactly: 3 is accepted, while 3.0 and "3" count as missing instead
    // of being converted.
    if (it == body.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<qint64>();
}

std::optional<bool> boolean(const nlohmann::json& body, const char* key) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    const auto it = body.find(key);
    if (it == body.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

std::string utf8(const QString& value) {
    return value.toStdString();
}

std::optional<QString> caller(const AuthEndpoints& auth, const RecordedRequest& request) {
    return auth.userOfAccessToken(request.bearerToken());
}

Reply unauthorized() {
    return Reply::error(401, QStringLiteral("UNAUTHORIZED"));
}

Reply invalidRequest() {
    return Reply::error(400, QStringLiteral("INVALID_REQUEST"));
}

} // namespace fakeservice::fields
