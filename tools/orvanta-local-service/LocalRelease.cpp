/*
 * Reads a release description from JSON into the struct the version endpoints use. The file reader
 * tells an absent file, which gives no value, from one that cannot be opened or parsed, which
 * throws. The parser checks the required fields together before it reads them, then takes the
 * optional ones.
 */
#include "tools/orvanta-local-service/LocalRelease.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace localrelease {

namespace {

// A missing key and an explicit null both give nullopt, while an empty string counts as present.
std::optional<QString> optionalText(const nlohmann::json& object, const char* key) {
    if (!object.contains(key) || object[key].is_null()) {
        return std::nullopt;
    }
    if (!object[key].is_string()) {
        throw ReleaseFileError(std::string("the release's \"") + key + "\" is not a text");
    }
    return QString::fromStdString(object[key].get<std::string>());
}

} // namespace

fakeservice::VersionEndpoints::Release parseRelease(const QByteArray& json) {
    const auto object =
        nlohmann::json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    // The order of the tests matters: a key of a const JSON object may be indexed only once
    // contains() has found it. A build of 12 passes; 12.0 and "12" do not.
    if (!object.is_object() || !object.contains("version") || !object["version"].is_string() ||
        !object.contains("build") || !object["build"].is_number_integer()) {
        throw ReleaseFileError("the release file is not a {\"version\", \"build\"} object");
    }
    fakeservice::VersionEndpoints::Release release;
    release.version = QString::fromStdString(object["version"].get<std::string>());
    release.build = object["build"].get<qint64>();
    // Unlike the optional texts, an explicit null is refused here; an absent key leaves the
    // struct's own default.
    if (object.contains("mandatory")) {
        if (!object["mandatory"].is_boolean()) {
            throw ReleaseFileError("the release's \"mandatory\" is not true or false");
        }
        release.mandatory = object["mandatory"].get<bool>();
    }
    release.releaseNotes = optionalText(object, "release_notes");
    release.downloadUrl = optionalText(object, "download_url");
    return release;
}

std::optional<fakeservice::VersionEndpoints::Release> readReleaseFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw ReleaseFileError("cannot read the release file: " + file.errorString().toStdString());
    }
    return parseRelease(file.readAll());
}

} // namespace localrelease
