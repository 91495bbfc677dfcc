/*
 * Turns a decoded session reply into a GoogleUserInfo, treating absent fields as nothing and
 * refusing wrongly typed ones by throwing toolkit::FormatError.
 */
#include "app/services/google_auth/GoogleAuthState.h"

#include "toolkit/core/Errors.h"

#include <nlohmann/json.hpp>

namespace {

std::optional<QString> googleUserText(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw toolkit::FormatError(
            QStringLiteral("Field \"%1\" has the wrong type").arg(QString::fromLatin1(key)));
    }
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

GoogleUserInfo GoogleUserInfo::fromSession(const nlohmann::json& reply) {
    nlohmann::json user = nlohmann::json::object();
    if (const auto it = reply.find("user"); it != reply.end()) {
        // A null "user" throws here too, unlike a null id, email or nickname.
        if (!it->is_object()) {
            throw toolkit::FormatError(QStringLiteral("Field \"user\" has the wrong type"));
        }
        user = *it;
    }
    GoogleUserInfo info;
    info.id = googleUserText(user, "id");
    // The nested id wins; a reply whose only id is a top-level user_id of "42" still gives 42.
    if (!info.id) {
        info.id = googleUserText(reply, "user_id");
    }
    info.email = googleUserText(user, "email");
    info.nickname = googleUserText(user, "nickname");
    return info;
}
