/*
 * Reads a release from JSON, writes it back and orders two releases of one platform. Parsing
 * accepts exact values or returns nothing; it does not repair input.
 */
#include "app/models/LaunchRelease.h"

#include "app/models/ReleaseVersions.h"
#include "toolkit/core/Errors.h"

std::optional<LaunchRelease> LaunchRelease::parse(const nlohmann::json& json) {
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto platform = json.find("platform");
    const auto version = json.find("version");
    const auto build = json.find("build");
    if (platform == json.end() || !platform->is_string() || version == json.end() ||
        !version->is_string() || build == json.end() || !build->is_number_integer()) {
        return std::nullopt;
    }
    const QString platformText = QString::fromStdString(platform->get<std::string>());
    if (platformText != QLatin1String("macos") && platformText != QLatin1String("windows") &&
        platformText != QLatin1String("linux")) {
        return std::nullopt;
    }
    const QString versionText = QString::fromStdString(version->get<std::string>());
    // The text must already equal its normalised form, so one version has one spelling and
    // operator== can compare plain strings.
    if (ReleaseVersions::normalize(versionText) != versionText) {
        return std::nullopt;
    }
    // Tested before the conversion because get<qint64> does not check the range:
    // 9223372036854775808 would come out negative.
    if (build->is_number_unsigned() && build->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
        return std::nullopt;
    }
    const qint64 buildNumber = build->get<qint64>();
    if (buildNumber < 1) {
        return std::nullopt;
    }
    return LaunchRelease{platformText, versionText, buildNumber};
}

nlohmann::json LaunchRelease::toJson() const {
    return {
        {"platform", platform.toStdString()}, {"version", version.toStdString()}, {"build", build}};
}

// Unlike operator==, which gives false across platforms, this throws. The build decides between
// equal versions.
int LaunchRelease::compareTo(const LaunchRelease& other) const {
    if (platform != other.platform) {
        throw toolkit::FormatError(QStringLiteral("Platform changed"));
    }
    return ReleaseVersions::compare(version, build, other.version, other.build);
}
