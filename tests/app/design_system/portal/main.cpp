// orvanta_portal_stand_in BUS-ADDRESS SCHEME: serves the portal's colour scheme on that bus,
// prints "ready" once it can be asked, and takes each line of its input as the new scheme.
#include "tests/app/design_system/portal/PortalStandIn.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvanta_portal_stand_in BUS-ADDRESS SCHEME\n");
        return 2;
    }
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("portal"));
    PortalStandIn portal(bus, QString::fromLocal8Bit(argv[2]).toUInt());
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "portal stand-in: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char line[32] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            application.quit();
            return;
        }
        portal.setScheme(QString::fromLatin1(line).trimmed().toUInt());
    });
    return application.exec();
}
