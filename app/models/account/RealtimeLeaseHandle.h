#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

// The realtime lease a live connection holds. Both fields are secrets of the connection:
// never log them.
struct RealtimeLeaseHandle {
    QString sessionId;
    qint64 fencingToken = 0;

    // "session_id", "fencing_token" and "expires_at" are required; the time must parse.
    static RealtimeLeaseHandle fromJson(const nlohmann::json& reply);
    // {"session_id", "fencing_token"}
    nlohmann::ordered_json toJson() const;

    bool operator==(const RealtimeLeaseHandle&) const = default;
};
