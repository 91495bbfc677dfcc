/*
 * Turns the installed copy's information list into a JSON object and answers text lookups from it.
 * The running program's install root is derived from its executable path, then passed through the
 * general loader, which keeps an empty object when no usable list is read.
 */
#include "host/platform/BundleInfo.h"
#include "toolkit/core/BoundedJson.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace host {

BundleInfo BundleInfo::load(QString location, std::optional<QString> executablePath,
                            const QString& infoPath) {
    nlohmann::json info = nlohmann::json::object();
    QFile file(infoPath);
    // The list is a few hundred bytes; anything far larger is not ours.
    if (file.open(QIODevice::ReadOnly) && file.size() <= 1024 * 1024) {
        const QByteArray bytes = file.readAll();
        nlohmann::json parsed = toolkit::BoundedJson::parse(bytes);
        if (parsed.is_object()) {
            info = std::move(parsed);
        }
    }
    return BundleInfo(std::move(location), std::move(executablePath), std::move(info));
}

BundleInfo BundleInfo::forRunningProgram(const QString& infoPath) {
    const QString executable = QCoreApplication::applicationFilePath();
    // For /opt/app/bin/orvanta this starts at /opt/app/bin, and cdUp() moves it to /opt/app.
    QDir root = QFileInfo(executable).absoluteDir();
    root.cdUp();
    return load(root.absolutePath(), executable, infoPath);
}

std::optional<QString> BundleInfo::text(const char* key) const {
    const auto found = m_info.find(key);
    // A value of another type counts as missing, because get<std::string>() would throw on it.
    if (found == m_info.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

} // namespace host
