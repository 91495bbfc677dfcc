#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace host {

// The installed copy as the host reports it: where it lives, its executable and the
// information list (share/orvanta/Info.json) that the build writes.
class BundleInfo {
public:
    BundleInfo() = default;
    BundleInfo(QString location, std::optional<QString> executablePath, nlohmann::json info)
        : m_location(std::move(location))
        , m_executablePath(std::move(executablePath))
        , m_info(std::move(info)) {}

    // Reads the information list at `infoPath`; a missing or malformed file gives an empty
    // list, so every value falls back.
    static BundleInfo load(QString location, std::optional<QString> executablePath,
                           const QString& infoPath);
    // The running program: its install root is the folder above bin/.
    static BundleInfo forRunningProgram(const QString& infoPath);

    const QString& location() const { return m_location; }
    const std::optional<QString>& executablePath() const { return m_executablePath; }
    // A text value of the information list; none when missing or not text.
    std::optional<QString> text(const char* key) const;
    const nlohmann::json& info() const { return m_info; }

private:
    QString m_location;
    std::optional<QString> m_executablePath;
    nlohmann::json m_info = nlohmann::json::object();
};

} // namespace host
