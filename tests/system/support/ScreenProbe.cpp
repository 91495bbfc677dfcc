// Hooks the probe into the program as its application object is built, when
// ORVANTA_SCREEN_PROBE names the socket to listen on; otherwise it does nothing.
#include "tests/system/support/ScreenProbeServer.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

void startScreenProbe() {
    const QString path = qEnvironmentVariable("ORVANTA_SCREEN_PROBE");
    if (path.isEmpty()) {
        return;
    }
    // Programs this one starts (a browser, a helper) get neither the probe nor its socket.
    qunsetenv("LD_PRELOAD");
    qunsetenv("ORVANTA_SCREEN_PROBE");
    // Started from the event loop: the application object is not finished building yet.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [path] { new ScreenProbeServer(path, QCoreApplication::instance()); },
        Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startScreenProbe)
