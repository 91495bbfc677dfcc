/*
 * Plays the portal's settings service for one key in one namespace, answering reads from the
 * stored scheme and broadcasting each replacement. The new value is stored before the signal is
 * sent, so a client that reads again on hearing it gets the new one.
 */
#include "tests/app/design_system/portal/PortalStandIn.h"

#include <QDBusMessage>

namespace {

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

} // namespace

PortalStandIn::PortalStandIn(QDBusConnection bus, uint scheme)
    : m_bus(std::move(bus))
    , m_scheme(scheme) {}

QDBusVariant PortalStandIn::Read(const QString& nameSpace, const QString& key) {
    if (nameSpace != kAppearance || key != kColorScheme) {
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        // The error reply has already answered the call, so this empty value isn't sent.
        return {};
    }
    // Read wraps the value in one variant more, as the portal does.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(m_scheme))));
}

void PortalStandIn::setScheme(uint scheme) {
    m_scheme = scheme;
    QDBusMessage changed =
        QDBusMessage::createSignal(kPortalPath, kPortalInterface, QStringLiteral("SettingChanged"));
    // The signal carries one variant layer, where Read's reply has two.
    changed << kAppearance << kColorScheme
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
    m_bus.send(changed);
}
