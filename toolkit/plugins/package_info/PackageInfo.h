#pragma once

#include <QString>

namespace toolkit {

// Version information of the running application, fixed when the host starts.
class PackageInfo {
public:
    PackageInfo(QString appName, QString packageName, QString version, QString buildNumber)
        : m_appName(std::move(appName))
        , m_packageName(std::move(packageName))
        , m_version(std::move(version))
        , m_buildNumber(std::move(buildNumber)) {}

    const QString& appName() const { return m_appName; }
    const QString& packageName() const { return m_packageName; }
    // The short version, such as "1.0.0".
    const QString& version() const { return m_version; }
    const QString& buildNumber() const { return m_buildNumber; }

private:
    QString m_appName;
    QString m_packageName;
    QString m_version;
    QString m_buildNumber;
};

} // namespace toolkit
