/*
 * Reads the mailed-code reply, keeping only its challenge id.
 */
#include "app/models/account/AccountDeletionEmailOtpChallenge.h"

#include "app/models/account/JsonRead.h"

#include <nlohmann/json.hpp>

AccountDeletionEmailOtpChallenge
AccountDeletionEmailOtpChallenge::fromJson(const nlohmann::json& reply) {
    AccountDeletionEmailOtpChallenge challenge;
    challenge.challengeId = jsonread::requireString(reply, "challenge_id");
    // Called for its exception: a missing or unparsable expiry rejects the reply.
    jsonread::requireTime(reply, "expires_at");
    return challenge;
}
