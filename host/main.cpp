#include "host/AppDelegate.h"
#include "host/MainWindow.h"
#include "host/platform/QtApplicationControl.h"
#include "host/platform/SingleInstanceLock.h"
#include "host/platform/TerminationSignals.h"
#include "toolkit/embedding/EmbeddingApplication.h"
#include "toolkit/logging/RedactingMessageHandler.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    toolkit::RedactingMessageHandler::install();
    // Lines reach a pipe or the journal at once, even before a crash.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Wayland forbids placing windows and keeping them on top: prefer X11 where it exists.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    toolkit::EmbeddingApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanta"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvanta"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orvanta.app"));

    SingleInstanceLock instanceLock;
    if (!instanceLock.tryAcquire()) {
        const bool delivered = instanceLock.requestRaise();
        std::printf("orvanta: already running%s\n",
                    delivered ? "; brought its window to the front" : "");
        return 0;
    }

    QtApplicationControl control;
    AppDelegate delegate(control);
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &delegate,
                     [&delegate](int signalNumber) {
                         std::printf("AppDelegate: Signal %d received\n", signalNumber);
                         delegate.requestTermination();
                     });

    MainWindow window(delegate, application.frameworkErrorHook());
    QObject::connect(&instanceLock, &SingleInstanceLock::raiseRequested, &window,
                     &MainWindow::raiseToFront);
    try {
        window.wire();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvanta: %s\n", error.what());
        return 1;
    }
    return application.exec();
}
