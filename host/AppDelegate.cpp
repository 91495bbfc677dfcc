#include "host/AppDelegate.h"

#include "host/platform/ApplicationControl.h"

#include <QGuiApplication>

#include <cstdio>

AppDelegate::AppDelegate(ApplicationControl& control, QObject* parent)
    : QObject(parent)
    , m_control(control) {
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void AppDelegate::requestTermination() {
    switch (applicationShouldTerminate()) {
    case TerminateReply::now:
        std::puts("AppDelegate: Terminating");
        m_control.exitNow();
        break;
    case TerminateReply::cancel:
        std::puts("AppDelegate: Termination cancelled");
        break;
    case TerminateReply::later:
        break;
    }
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    // Nothing asks the library yet: a quit goes ahead at once.
    return TerminateReply::now;
}

void AppDelegate::replyToShouldTerminate(bool terminate) {
    if (terminate) {
        std::puts("AppDelegate: Terminating");
        m_control.exitNow();
    } else {
        std::puts("AppDelegate: Staying open");
    }
}
