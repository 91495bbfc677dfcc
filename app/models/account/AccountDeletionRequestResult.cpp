/*
 * Reads the reply to a deletion request, checking more fields than it keeps.
 */
#include "app/models/account/AccountDeletionRequestResult.h"

#include "app/models/account/AccountDeletionMode.h"
#include "app/models/account/JsonRead.h"

#include <nlohmann/json.hpp>

AccountDeletionRequestResult AccountDeletionRequestResult::fromJson(const nlohmann::json& reply) {
    // These two results are dropped on purpose; the calls reject a reply lacking an id or naming
    // an unknown mode.
    jsonread::requireString(reply, "request_id");
    accountdeletionmode::fromWireValue(jsonread::requireString(reply, "mode"));
    AccountDeletionRequestResult result;
    result.status = jsonread::requireString(reply, "status");
    // Null is accepted for either time, but a string that is no valid time still throws.
    result.scheduledDisableAt = jsonread::lenientTime(reply, "scheduled_disable_at");
    result.recoverableUntil = jsonread::lenientTime(reply, "recoverable_until");
    return result;
}
