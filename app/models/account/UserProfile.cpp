/*
 * Converts an account profile between the server's JSON and UserProfile. Reading goes through the
 * jsonread helpers, which split the keys into required ones (email, Google link and both times)
 * and optional ones. Writing puts out the full key set in a fixed order, with null for a text that
 * is absent.
 */
#include "app/models/account/UserProfile.h"

#include "app/models/account/JsonRead.h"

#include <nlohmann/json.hpp>

namespace {

// Both branches name the JSON type because the conditional operator needs one common type; null
// keeps the key present in the output.
nlohmann::ordered_json optionalProfileText(const std::optional<QString>& value) {
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

} // namespace

UserProfile UserProfile::fromJson(const nlohmann::json& reply) {
    UserProfile profile;
    profile.email = jsonread::requireString(reply, "email");
    profile.nickname = jsonread::optionalString(reply, "nickname");
    // An absent key reads as false here and for the Apple link, whereas the Google link has no
    // default and must be in the reply.
    profile.hasPassword = jsonread::optionalBool(reply, "has_password", false);
    profile.isGoogleLinked = jsonread::requireBool(reply, "is_google_linked");
    profile.isAppleLinked = jsonread::optionalBool(reply, "is_apple_linked", false);
    profile.verificationMethod = jsonread::optionalString(reply, "verification_method");
    profile.createdAt = jsonread::requireTime(reply, "created_at");
    profile.updatedAt = jsonread::requireTime(reply, "updated_at");
    return profile;
}

nlohmann::ordered_json UserProfile::toJson() const {
    nlohmann::ordered_json json;
    json["email"] = email.toStdString();
    json["nickname"] = optionalProfileText(nickname);
    json["has_password"] = hasPassword;
    json["is_google_linked"] = isGoogleLinked;
    json["is_apple_linked"] = isAppleLinked;
    json["verification_method"] = optionalProfileText(verificationMethod);
    json["created_at"] = Iso8601::format(createdAt).toStdString();
    json["updated_at"] = Iso8601::format(updatedAt).toStdString();
    return json;
}
