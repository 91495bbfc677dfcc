#include "app/design_system/DesktopColorScheme.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/design_system/ThemeService.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>

#include <memory>

namespace {

using namespace std::chrono_literals;

// A session bus of the test's own, so that no desktop's portal answers.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        // --nofork keeps the daemon as this process's direct child, so the destructor's kill
        // reaches it; --print-address=1 writes the bus address to standard output, where it is
        // read below.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        // If the daemon doesn't start or prints nothing in time, the address stays empty; the
        // tests assert on that before they go on.
        if (m_daemon.waitForStarted(5000)) {
            testsupport::waitUntil([this] { return m_daemon.canReadLine(); }, 10s);
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        }
    }
    ~PrivateSessionBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    const QString& address() const { return m_address; }
    // A new connection of the test's to the bus.
    QDBusConnection connect(const QString& name) const {
        // Qt keeps connections by name, so each test passes a name of its own; a reused one could
        // hand back a connection to another bus.
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
};

// The stand-in portal, serving `scheme` until told another on its input.
class PortalOnBus {
public:
    PortalOnBus(const QString& address, uint scheme) {
        m_process.start(QStringLiteral(ORVANTA_PORTAL_STAND_IN),
                        {address, QString::number(scheme)});
        // The process prints "ready" after it has registered its object and service name, so a
        // client that asks from then on finds the portal there.
        m_ready = m_process.waitForStarted(5000) &&
                  testsupport::waitUntil([this] { return m_process.canReadLine(); }, 10s) &&
                  m_process.readLine().trimmed() == "ready";
    }
    ~PortalOnBus() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool ready() const { return m_ready; }
    // The newline ends the message, as the other side reads line by line: scheme 2 goes out as
    // "2\n".
    void announce(uint scheme) { m_process.write(QByteArray::number(scheme) + '\n'); }

private:
    QProcess m_process;
    bool m_ready = false;
};

QApplication& themedApplication() {
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

TEST(DesktopColorSchemeTest, SchemeValuesAndTheirBrightness) {
    // Only an unsigned 1 means dark, bare or wrapped in a D-Bus variant. The unknown number 7, a
    // string and an invalid value all count as light.
    const struct {
        QVariant value;
        Brightness brightness;
    } cases[] = {
        {QVariant::fromValue(0u), Brightness::light},
        {QVariant::fromValue(1u), Brightness::dark},
        {QVariant::fromValue(2u), Brightness::light},
        {QVariant::fromValue(7u), Brightness::light},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))), Brightness::dark},
        {QVariant(QStringLiteral("dark")), Brightness::light},
        {QVariant(), Brightness::light},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopColorScheme::fromSchemeValue(c.value), c.brightness) << c.value.typeName();
    }
}

TEST(DesktopColorSchemeTest, WithoutAPortalTheDesktopIsLight) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    DesktopColorScheme scheme(bus.connect(QStringLiteral("no-portal")));
    EXPECT_EQ(scheme.brightness(), Brightness::light);

    // A name that was never opened gives a disconnected connection, which must also end in light.
    DesktopColorScheme noBus(QDBusConnection(QStringLiteral("never-connected")));
    EXPECT_EQ(noBus.brightness(), Brightness::light);
}

TEST(DesktopColorSchemeTest, TheThemeFollowsThePortalWithoutARestart) {
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    PortalOnBus portal(bus.address(), 1);
    ASSERT_TRUE(portal.ready());

    // No forced brightness, so the desktop decides; zero animation time lets the tokens be
    // compared right after a change is signalled.
    ThemeService service(themedApplication(), std::nullopt, nullptr, 0ms,
                         bus.connect(QStringLiteral("theme-follows-portal")));
    EXPECT_EQ(service.brightness(), Brightness::dark);
    EXPECT_EQ(OrvantaTokens::of(&themedApplication()), OrvantaTokens::dark());

    QSignalSpy changed(&service, &ThemeService::changed);
    portal.announce(2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return changed.size() == 1; }, 10s));
    EXPECT_EQ(changed.first().first().value<Brightness>(), Brightness::light);
    EXPECT_EQ(OrvantaTokens::of(&themedApplication()), OrvantaTokens::light());

    portal.announce(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return changed.size() == 2; }, 10s));
    EXPECT_EQ(service.brightness(), Brightness::dark);

    // A forced brightness wins over the desktop until it is lifted.
    service.setForcedBrightness(Brightness::light);
    EXPECT_EQ(service.brightness(), Brightness::light);
    // The portal's last word was 1, so lifting the override brings back dark without a new
    // announcement.
    service.setForcedBrightness(std::nullopt);
    EXPECT_EQ(service.brightness(), Brightness::dark);
}

} // namespace
