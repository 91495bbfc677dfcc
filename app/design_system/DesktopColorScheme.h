#pragma once

#include "app/design_system/Brightness.h"

#include <QDBusConnection>
#include <QObject>

class QDBusVariant;

// The desktop's light or dark preference: the XDG desktop portal's `color-scheme` setting in
// the `org.freedesktop.appearance` namespace, read at start and followed through the portal's
// SettingChanged signal. 1 ("prefer dark") is dark; 0 (no preference), 2 ("prefer light"), any
// other answer, and no portal at all are light.
class DesktopColorScheme : public QObject {
    Q_OBJECT

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString kKey = QStringLiteral("color-scheme");
    // A portal that does not answer within this time counts as none.
    static constexpr int kReadTimeoutMs = 1000;

    explicit DesktopColorScheme(QDBusConnection bus = sessionBusIfAny(),
                                QObject* parent = nullptr);

    // The session bus when the environment names one; otherwise a connection to nothing
    // (no bus is started on the program's behalf).
    static QDBusConnection sessionBusIfAny();

    Brightness brightness() const { return m_brightness; }

    // The brightness for a `color-scheme` value.
    static Brightness fromSchemeValue(const QVariant& value);

Q_SIGNALS:
    void changed(Brightness brightness);

private Q_SLOTS:
    void onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void set(Brightness brightness);

    QDBusConnection m_bus;
    Brightness m_brightness = Brightness::light;
};
