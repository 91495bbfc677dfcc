#include "host/AppDelegate.h"
#include "host/HostLog.h"
#include "host/MainWindow.h"
#include "host/platform/QtApplicationControl.h"
#include "host/platform/SingleInstanceLock.h"
#include "host/platform/TerminationSignals.h"
#include "host/platform/update/UpdateLaunchConfirmation.h"
#include "toolkit/embedding/EmbeddingApplication.h"
#include "toolkit/logging/RedactingMessageHandler.h"

#include <QLoggingCategory>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    // Before anything else: a SIGTERM during start waits for its handler instead of killing.
    TerminationSignals::blockUntilHandled();
    toolkit::RedactingMessageHandler::install();
    // The terminal gets warnings and errors only. Qt applies QT_LOGGING_RULES (and
    // QT_LOGGING_CONF) over these rules, so info and debug lines can still be turned on.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    // Lines reach a pipe or the journal at once, even before a crash.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Each line names its type itself.
    qSetMessagePattern(QStringLiteral("%{message}"));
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
        qCInfo(host::log::startup).noquote()
            << QStringLiteral("orvanta: already running%1")
                   .arg(delivered ? QStringLiteral("; brought its window to the front")
                                  : QString());
        return 0;
    }

    QtApplicationControl control;
    AppDelegate delegate(control);
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::terminationRequested, &delegate,
                     [&delegate](int signalNumber) {
                         qCInfo(host::log::appDelegate).noquote()
                             << QStringLiteral("AppDelegate: Signal %1 received").arg(signalNumber);
                         delegate.requestTermination();
                     });

    MainWindow window(delegate, application.frameworkErrorHook());
    QObject::connect(&instanceLock, &SingleInstanceLock::raiseRequested, &window,
                     &MainWindow::raiseToFront);
    try {
        window.wire();
    } catch (const std::exception& error) {
        qCCritical(host::log::startup).noquote()
            << QStringLiteral("orvanta: %1").arg(QString::fromLocal8Bit(error.what()));
        return 1;
    }
    delegate.applicationDidFinishLaunching(&window);
    // Started by the update helper: it is waiting to hear that this copy came up.
    host::UpdateLaunchConfirmation::confirm();
    return application.exec();
}
