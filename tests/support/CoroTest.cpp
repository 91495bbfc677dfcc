/*
 * Turns the calling thread's Qt events by hand until a condition holds, so synchronous tests can
 * wait for asynchronous work.
 */
#include "tests/support/CoroTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace testsupport {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    QDeadlineTimer deadline(bound);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Outside a running event loop processEvents leaves deferred deletions pending, so they
        // are delivered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!condition()) {
            QThread::msleep(1);
        }
    }
    return true;
}

} // namespace testsupport
