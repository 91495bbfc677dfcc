/*
 * Asks the settings portal once for the colour scheme, blocking while it waits, then follows its
 * change signal. Both the reply and the signal go through fromSchemeValue, which accepts a value
 * of any shape. The first reading is stored silently, while later ones pass through set, which
 * emits only on a difference.
 */
#include "app/design_system/DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace {

// Portals answer Read with the value wrapped in one variant more than ReadOne does.
QVariant unwrapped(QVariant value) {
    // Stops at the first value that is not itself a wrapper, so any depth of nesting works,
    // including none.
    while (value.canConvert<QDBusVariant>() &&
           value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        return;
    }
    // Listen first, so that a change right after the reading is not missed.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    const QDBusMessage reply = m_bus.call(read, QDBus::Block, kReadTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        m_brightness = fromSchemeValue(reply.arguments().constFirst());
    }
}

QDBusConnection DesktopColorScheme::sessionBusIfAny() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        // A name that was never connected gives a disconnected connection, on which the
        // constructor returns early and the brightness stays light.
        return QDBusConnection(QStringLiteral("orvanta-no-session-bus"));
    }
    return QDBusConnection::sessionBus();
}

Brightness DesktopColorScheme::fromSchemeValue(const QVariant& value) {
    const QVariant scheme = unwrapped(value);
    bool number = false;
    const uint code = scheme.toUInt(&number);
    return number && code == 1 ? Brightness::dark : Brightness::light;
}

void DesktopColorScheme::onSettingChanged(const QString& nameSpace, const QString& key,
                                          const QDBusVariant& value) {
    if (nameSpace == kNamespace && key == kKey) {
        set(fromSchemeValue(value.variant()));
    }
}

void DesktopColorScheme::set(Brightness brightness) {
    if (brightness == m_brightness) {
        return;
    }
    // Stored before the signal, so that a slot calling brightness() already reads the new value.
    m_brightness = brightness;
    Q_EMIT changed(brightness);
}
