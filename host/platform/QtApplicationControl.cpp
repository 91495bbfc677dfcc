/*
 * Asks Qt's main event loop to end; exitNow itself returns to its caller.
 */
#include "host/platform/QtApplicationControl.h"

#include <QCoreApplication>

void QtApplicationControl::exitNow() {
    QCoreApplication::exit(0);
}
