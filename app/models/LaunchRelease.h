#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One release of the application as the launch journal records it: a platform, a version in
// normalised three-part form and a build of at least 1.
struct LaunchRelease {
    QString platform;
    QString version;
    qint64 build = 0;

    // Nothing for anything but {"platform": known, "version": normalised, "build": >= 1}.
    static std::optional<LaunchRelease> parse(const nlohmann::json& json);
    nlohmann::json toJson() const;
    // Version parts, then build; throws toolkit::FormatError "Platform changed" across
    // platforms.
    int compareTo(const LaunchRelease& other) const;

    bool operator==(const LaunchRelease&) const = default;
};
