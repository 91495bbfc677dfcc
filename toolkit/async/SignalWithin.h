#pragma once

#include "toolkit/async/SharedFuture.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace toolkit {

namespace detail {

struct LaterDeleter {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace detail

// Whether `object` emits `signal` within `bound`. Runs on the object's thread; the caller
// resumes inside the signal's emission, so the object is still alive then. The bound is a
// precise timer: it never ends the wait early.
// QCoro's own signal awaiter with a time-out is not used: it resumes through a queued call on
// the sender, and a signal queued just as the bound passes then reaches a wait that has
// already ended. Here every connection belongs to a context object of the wait, and a late
// signal only finds a settled promise.
template <typename Sender, typename Signal>
QCoro::Task<bool> signalWithin(Sender* object, Signal signal, std::chrono::milliseconds bound) {
    const std::unique_ptr<QObject, detail::LaterDeleter> context(new QObject);
    Promise<bool> done;
    QObject::connect(object, signal, context.get(), [done]() mutable { done.setValue(true); });
    auto* timer = new QTimer(context.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context.get(),
                     [done]() mutable { done.setValue(false); });
    timer->start(bound);
    const bool emitted = co_await done.future();
    timer->stop();
    co_return emitted;
}

} // namespace toolkit
