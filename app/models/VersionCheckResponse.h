#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The service's answer to a version check. The service alone decides whether an update
// exists and whether it is mandatory; the client never compares versions for that.
struct VersionCheckResponse {
    QString currentVersion;
    std::optional<qint64> currentBuildNumber;
    QString latestVersion;
    qint64 latestBuildNumber = 1;
    bool needsUpdate = false;
    bool mustUpdate = false;
    std::optional<QString> downloadUrl;
    std::optional<QString> releaseNotes;

    // Strict: a missing required key or a value of another type throws toolkit::FormatError.
    static VersionCheckResponse fromJson(const nlohmann::json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const VersionCheckResponse&) const = default;
};

// What the client sends: the running copy's platform, version and build.
struct VersionCheckRequest {
    QString platform;
    QString currentVersion;
    std::optional<qint64> currentBuildNumber;

    nlohmann::ordered_json toJson() const;

    bool operator==(const VersionCheckRequest&) const = default;
};

size_t qHash(const VersionCheckResponse& response, size_t seed = 0);
size_t qHash(const VersionCheckRequest& request, size_t seed = 0);
