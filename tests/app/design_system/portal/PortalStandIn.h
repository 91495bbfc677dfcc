#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

// A stand-in for the desktop portal's Settings interface: it answers Read for the appearance
// colour scheme and announces each new value with SettingChanged, as a desktop does.
class PortalStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    PortalStandIn(QDBusConnection bus, uint scheme);

    void setScheme(uint scheme);

public Q_SLOTS:
    QDBusVariant Read(const QString& nameSpace, const QString& key);

private:
    QDBusConnection m_bus;
    uint m_scheme;
};
