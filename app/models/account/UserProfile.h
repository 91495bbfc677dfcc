/*
 * Holds the account's profile as a plain value that is read from and written to JSON and compared
 * field by field.
 */
#pragma once

#include "app/core/time/Iso8601.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

// The signed-in account as the profile request describes it.
struct UserProfile {
    QString email;
    std::optional<QString> nickname;
    bool hasPassword = false;
    bool isGoogleLinked = false;
    bool isAppleLinked = false;
    // Empty when the reply names no method; toJson then writes null.
    std::optional<QString> verificationMethod;
    Instant createdAt;
    Instant updatedAt;

    static UserProfile fromJson(const nlohmann::json& reply);
    nlohmann::ordered_json toJson() const;

    bool operator==(const UserProfile&) const = default;
};
