/*
 * Reads version check replies strictly, writes replies and requests as JSON, and hashes both. The
 * file-local readers come in two kinds: required ones throw on a missing key, optional ones turn
 * an absent or null key into an empty optional. The writers turn an empty optional back into null,
 * so a written reply reads back with the same gaps.
 */
#include "app/models/VersionCheckResponse.h"

#include "toolkit/core/Errors.h"

#include <QHashFunctions>

namespace {

// Being noreturn, it lets the readers use the iterator right after their check without another
// branch.
[[noreturn]] void badVersionReply(const char* key) {
    throw toolkit::FormatError(QStringLiteral("Invalid version check field: ") +
                               QString::fromUtf8(key));
}

// Null counts as a wrong type here, but an empty string is accepted.
QString requiredText(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) {
        badVersionReply(key);
    }
    return QString::fromStdString(it->get<std::string>());
}

bool requiredBool(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_boolean()) {
        badVersionReply(key);
    }
    return it->get<bool>();
}

// Absent or null gives nothing; a value that is not an integer (2.0 included) fails.
std::optional<qint64> optionalInteger(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_number_integer()) {
        badVersionReply(key);
    }
    // The JSON library stores parsed non-negative integers as unsigned, so a large one has to be
    // caught before the conversion: 9223372036854775808 would otherwise turn into a negative build
    // number.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
        badVersionReply(key);
    }
    return it->get<qint64>();
}

std::optional<QString> optionalText(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        badVersionReply(key);
    }
    return QString::fromStdString(it->get<std::string>());
}

// An explicit null keeps the key in the output instead of dropping it.
nlohmann::ordered_json textOrNull(const std::optional<QString>& text) {
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

// Tests for presence, not for the value, so a build number of 0 is written as 0 and not as null.
nlohmann::ordered_json integerOrNull(const std::optional<qint64>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

VersionCheckResponse VersionCheckResponse::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) {
        throw toolkit::FormatError(QStringLiteral("Version check reply is not an object"));
    }
    // Fields are read in turn and the first bad one throws, so the error names only that key and
    // no half-read response escapes.
    VersionCheckResponse response;
    response.currentVersion = requiredText(json, "current_version");
    response.currentBuildNumber = optionalInteger(json, "current_build_number");
    response.latestVersion = requiredText(json, "latest_version");
    // Absent or null becomes 1, the field's own default. The gap is not remembered: toJson then
    // writes 1.
    response.latestBuildNumber = optionalInteger(json, "latest_build_number").value_or(1);
    response.needsUpdate = requiredBool(json, "needs_update");
    response.mustUpdate = requiredBool(json, "must_update");
    response.downloadUrl = optionalText(json, "download_url");
    response.releaseNotes = optionalText(json, "release_notes");
    return response;
}

// The ordered type keeps the keys in the sequence they are assigned here.
nlohmann::ordered_json VersionCheckResponse::toJson() const {
    nlohmann::ordered_json json;
    json["current_version"] = currentVersion.toStdString();
    json["current_build_number"] = integerOrNull(currentBuildNumber);
    json["latest_version"] = latestVersion.toStdString();
    json["latest_build_number"] = latestBuildNumber;
    json["needs_update"] = needsUpdate;
    json["must_update"] = mustUpdate;
    json["download_url"] = textOrNull(downloadUrl);
    json["release_notes"] = textOrNull(releaseNotes);
    return json;
}

// An unknown build number is sent as null, so the three keys are present in every request.
nlohmann::ordered_json VersionCheckRequest::toJson() const {
    nlohmann::ordered_json json;
    json["platform"] = platform.toStdString();
    json["current_version"] = currentVersion.toStdString();
    json["current_build_number"] = integerOrNull(currentBuildNumber);
    return json;
}

// Takes in the same fields that operator== compares, so equal replies hash alike. Each optional
// adds its presence flag beside its fallback, which keeps "no build" apart from a build of -1, and
// "no notes" apart from empty notes. A field left out of operator== must stay out of here too.
size_t qHash(const VersionCheckResponse& r, size_t seed) {
    return qHashMulti(seed, QStringLiteral("VersionCheckResponse"), r.currentVersion,
                      r.currentBuildNumber.value_or(-1), r.currentBuildNumber.has_value(),
                      r.latestVersion, r.latestBuildNumber, r.needsUpdate, r.mustUpdate,
                      r.downloadUrl.value_or(QString()), r.downloadUrl.has_value(),
                      r.releaseNotes.value_or(QString()), r.releaseNotes.has_value());
}

// Follows the same scheme; the leading type name keeps request hashes distinct in input from those
// of replies.
size_t qHash(const VersionCheckRequest& r, size_t seed) {
    return qHashMulti(seed, QStringLiteral("VersionCheckRequest"), r.platform, r.currentVersion,
                      r.currentBuildNumber.value_or(-1), r.currentBuildNumber.has_value());
}
