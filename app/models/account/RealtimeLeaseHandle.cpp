/*
 * Reads a lease reply and writes the handle back as a request body with the same key names.
 */
#include "app/models/account/RealtimeLeaseHandle.h"

#include "app/models/account/JsonRead.h"

#include <nlohmann/json.hpp>

RealtimeLeaseHandle RealtimeLeaseHandle::fromJson(const nlohmann::json& reply) {
    RealtimeLeaseHandle handle;
    handle.sessionId = jsonread::requireString(reply, "session_id");
    // Read as an exact 64-bit integer; a fraction or an overflow throws.
    handle.fencingToken = jsonread::requireInt64(reply, "fencing_token");
    // Validated, then dropped, so toJson has no expiry to send.
    jsonread::requireTime(reply, "expires_at");
    return handle;
}

nlohmann::ordered_json RealtimeLeaseHandle::toJson() const {
    nlohmann::ordered_json body;
    body["session_id"] = sessionId.toStdString();
    body["fencing_token"] = fencingToken;
    return body;
}
