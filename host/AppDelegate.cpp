/*
 * Decides whether a quit request ends the process, keeps it open, or waits for the library.
 * requestTermination acts on what applicationShouldTerminate returns: a pending update
 * installation is settled at once, while a normal quit goes out through the hook and comes back in
 * completeNormalQuit. m_quitPending spans that wait, so one question is out at a time. The
 * installation state is read again when the answer arrives, since it may have changed meanwhile.
 */
#include "host/AppDelegate.h"

#include "host/DesktopUpdateChannel.h"
#include "host/HostAppearance.h"
#include "host/HostLog.h"
#include "host/NativeUpdateSafetyGate.h"
#include "host/platform/ApplicationControl.h"

#include <QGuiApplication>
#include <QPointer>

AppDelegate::AppDelegate(ApplicationControl& control, QObject* parent)
    : QObject(parent)
    , m_control(control) {
    // Qt would otherwise end the event loop with the last window, past the termination check.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void AppDelegate::applicationDidFinishLaunching(QWidget* mainWindow) {
    configureAppAppearance(mainWindow);
}

void AppDelegate::configureAppAppearance(QWidget* mainWindow) {
    if (mainWindow) {
        host::HostAppearance::applyDarkBackground(*mainWindow);
    }
}

void AppDelegate::requestTermination() {
    switch (applicationShouldTerminate()) {
    case TerminateReply::now:
        qCInfo(host::log::appDelegate) << "AppDelegate: Terminating";
        m_control.exitNow();
        break;
    case TerminateReply::cancel:
        qCInfo(host::log::appDelegate) << "AppDelegate: Termination cancelled";
        break;
    // Nothing to do here: completeNormalQuit sends the reply, and has already done so if the hook
    // answered before returning.
    case TerminateReply::later:
        break;
    }
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    // An installation the updater asked for decides at once, even while a quit is pending.
    if (m_desktopUpdate && m_desktopUpdate->updater().isUpdateInstallationPending()) {
        host::DirectUpdaterController& updater = m_desktopUpdate->updater();
        if (updater.authorizeUpdateTermination()) {
            return TerminateReply::now;
        }
        updater.terminationDeclined();
        return TerminateReply::cancel;
    }
    // A second request during the wait is refused, not queued. Without a hook nobody can agree, so
    // the application stays open.
    if (m_quitPending || !m_prepareNormalQuit) {
        return TerminateReply::cancel;
    }
    // Set before the hook runs: an answer given inside the call clears the flag, and setting it
    // afterwards would block later normal quits.
    m_quitPending = true;
    qCInfo(host::log::appDelegate) << "AppDelegate: Asking the library before quitting";
    QPointer<AppDelegate> self(this);
    m_prepareNormalQuit([self](bool agreed) {
        if (self) {
            self->completeNormalQuit(agreed);
        }
    });
    return TerminateReply::later;
}

void AppDelegate::completeNormalQuit(bool agreed) {
    m_quitPending = false;
    if (m_desktopUpdate && m_desktopUpdate->updater().isUpdateInstallationPending()) {
        host::DirectUpdaterController& updater = m_desktopUpdate->updater();
        // After a refusal the updater is not asked to authorise anything; it just hears that
        // termination was declined.
        if (agreed && updater.authorizeUpdateTermination()) {
            replyToShouldTerminate(true);
            return;
        }
        updater.terminationDeclined();
        replyToShouldTerminate(false);
        return;
    }
    // Asked whatever the library answered: a permit that cannot be used is released below.
    std::optional<host::NativeUpdateSafetyGate::Permit> permit;
    // Without an update channel there is no gate and so no permit, and even an agreed quit ends in
    // staying open.
    host::NativeUpdateSafetyGate* gate = m_desktopUpdate ? &m_desktopUpdate->gate() : nullptr;
    if (gate) {
        permit = gate->acquire(true);
    }
    if (agreed && permit && gate->canTerminate(*permit)) {
        // The permit stays out while the process ends.
        replyToShouldTerminate(true);
        return;
    }
    if (permit) {
        gate->release(*permit);
    } else if (agreed) {
        qCInfo(host::log::appDelegate) << "AppDelegate: The safety gate is not ready for exit";
    }
    replyToShouldTerminate(false);
}

void AppDelegate::replyToShouldTerminate(bool terminate) {
    if (terminate) {
        qCInfo(host::log::appDelegate) << "AppDelegate: Terminating";
        m_control.exitNow();
    } else {
        qCInfo(host::log::appDelegate) << "AppDelegate: Staying open";
    }
}
