/*
 * Reads version text into three numbers and orders releases by them. Normalizing checks and
 * rewrites the text, and comparing starts from that normalized form, so both follow the same rules
 * about what a version is.
 */
#include "app/models/ReleaseVersions.h"

#include "toolkit/core/Errors.h"

#include <QStringList>

#include <array>
#include <charconv>

namespace {

// ASCII digits only, at most 4294967295.
std::optional<std::uint64_t> versionPart(const QString& part) {
    if (part.isEmpty()) {
        return std::nullopt;
    }
    const std::string digits = part.toStdString();
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Parsing into 64 bits lets 4294967296 be read and then refused by the limit; a number too
    // long even for 64 bits comes back as an error.
    if (error != std::errc() || end != digits.data() + digits.size() || value > 4294967295ULL) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::array<std::uint64_t, 3>> versionParts(const QString& text) {
    const auto normalized = ReleaseVersions::normalize(text);
    if (!normalized) {
        return std::nullopt;
    }
    const QStringList parts = normalized->split(QLatin1Char('.'));
    std::array<std::uint64_t, 3> values{};
    for (int i = 0; i < 3; ++i) {
        // Neither access can fail: normalize returns exactly three parts, each already accepted by
        // versionPart.
        values[i] = *versionPart(parts[i]);
    }
    return values;
}

} // namespace

std::optional<QString> ReleaseVersions::normalize(const QString& text) {
    QString value = text.trimmed();
    int leading = 0;
    // Any number of leading "v" is dropped, but a capital "V" stays and fails the digit test.
    while (leading < value.size() && value[leading] == QLatin1Char('v')) {
        ++leading;
    }
    value = value.mid(leading);
    const qsizetype plus = value.indexOf(QLatin1Char('+'));
    // Everything from the first plus sign is dropped, so "2.1+77" becomes "2.1.0"; compare takes
    // the build as a separate argument.
    if (plus >= 0) {
        value = value.left(plus);
    }
    const QStringList parts = value.split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.size() > 3) {
        return std::nullopt;
    }
    QStringList written;
    for (const QString& part : parts) {
        const auto number = versionPart(part);
        if (!number) {
            return std::nullopt;
        }
        written.append(QString::number(*number));
    }
    while (written.size() < 3) {
        written.append(QStringLiteral("0"));
    }
    return written.join(QLatin1Char('.'));
}

int ReleaseVersions::compare(const QString& versionA, qint64 buildA, const QString& versionB,
                             qint64 buildB) {
    const auto a = versionParts(versionA);
    const auto b = versionParts(versionB);
    if (!a || !b || buildA < 0 || buildB < 0) {
        throw toolkit::FormatError(kInvalidReleaseIdentity);
    }
    // Parts are compared as numbers from the left, so 2.10.0 is above 2.9.0, which a text
    // comparison would get wrong.
    for (int i = 0; i < 3; ++i) {
        if ((*a)[i] != (*b)[i]) {
            return (*a)[i] < (*b)[i] ? -1 : 1;
        }
    }
    return buildA == buildB ? 0 : (buildA < buildB ? -1 : 1);
}
