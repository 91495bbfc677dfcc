#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

enum class GoogleAuthStatus { initial, loading, authenticated, unauthenticated };

// The user of a Google session reply.
struct GoogleUserInfo {
    std::optional<QString> id;
    std::optional<QString> email;
    std::optional<QString> nickname;

    // Throws toolkit::FormatError when "user" or one of its values has the wrong type.
    static GoogleUserInfo fromSession(const nlohmann::json& reply);
};

// Where the last Google sign-in stands; no screen shows it, its callers use the session.
struct GoogleAuthState {
    GoogleAuthStatus status = GoogleAuthStatus::initial;
    std::optional<GoogleUserInfo> user;
    std::optional<QString> error;
};
