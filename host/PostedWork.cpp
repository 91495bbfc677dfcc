/*
 * Queues a promise's completion behind events already posted to the application object's thread,
 * then suspends until the loop reaches it.
 */
#include "host/PostedWork.h"

#include "toolkit/async/SharedFuture.h"

#include <QCoreApplication>

namespace host {

QCoro::Task<void> afterPostedWork() {
    toolkit::Promise<void> done;
    const toolkit::SharedFuture<void> finished = done.future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done]() mutable { done.setValue(); }, Qt::QueuedConnection);
    co_await finished;
}

} // namespace host
