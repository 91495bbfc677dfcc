#pragma once

#include "tests/fake_service/VersionEndpoints.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace localrelease {

struct ReleaseFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The latest release in a JSON object {"version", "build"[, "mandatory", "release_notes",
// "download_url"]}; throws ReleaseFileError when it is not one.
fakeservice::VersionEndpoints::Release parseRelease(const QByteArray& json);

// The release the file at `path` names, or nothing while there is no such file (the running
// release is then the latest); throws ReleaseFileError for a file that names none.
std::optional<fakeservice::VersionEndpoints::Release> readReleaseFile(const QString& path);

} // namespace localrelease
