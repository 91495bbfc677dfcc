/*
 * Reads a re-authentication reply into its proof and method.
 */
#include "app/models/account/AccountDeletionReauth.h"

#include "app/models/account/JsonRead.h"

#include <nlohmann/json.hpp>

AccountDeletionReauth AccountDeletionReauth::fromJson(const nlohmann::json& reply) {
    AccountDeletionReauth reauth;
    reauth.proof = jsonread::requireString(reply, "proof");
    reauth.authMethod = jsonread::requireString(reply, "auth_method");
    // The time is discarded, but a reply without a readable expiry is refused.
    jsonread::requireTime(reply, "expires_at");
    return reauth;
}
