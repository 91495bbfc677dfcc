#pragma once

#include "host/platform/CaptureBackend.h"
#include "host/platform/NativeError.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QPointer>

#include <memory>

namespace host {

// Completes on the main thread once everything posted to it before the call has run: one
// thread's posted work runs in the order it was posted. A stop awaits this so the audio
// it handed over is on its way before the stop is answered.
QCoro::Task<void> afterPostedWork();

// A stream's failure handler (called on any thread) that runs `handle` of `target` on the main
// thread while `target` lives. It names the stream weakly: a failure never keeps it alive.
template <typename Target>
CaptureStream::FailureHandler failureOnMainThread(
    Target* target, const std::shared_ptr<CaptureStream>& stream,
    void (Target::*handle)(const std::weak_ptr<CaptureStream>&, const NativeError&)) {
    QPointer<Target> guarded(target);
    std::weak_ptr<CaptureStream> which = stream;
    return [guarded, which, handle](const NativeError& error) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guarded, which, handle, error] {
                if (guarded) {
                    (guarded.data()->*handle)(which, error);
                }
            },
            Qt::QueuedConnection);
    };
}

} // namespace host
