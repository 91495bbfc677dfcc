#pragma once

#include <QString>

#include <optional>

// How release versions are read and ordered, for the version check and the records it keeps.
struct ReleaseVersions {
    static inline const QString kInvalidReleaseIdentity =
        QStringLiteral("Invalid release identity");

    // "v2.3 " -> "2.3.0", "2.03.1+77" -> "2.3.1"; nothing for text that is not 1 to 3 numeric
    // parts of at most 4294967295.
    static std::optional<QString> normalize(const QString& text);
    // -1, 0 or 1 by version parts, then build; throws toolkit::FormatError
    // kInvalidReleaseIdentity for a bad version or a negative build.
    static int compare(const QString& versionA, qint64 buildA, const QString& versionB,
                       qint64 buildB);
};
