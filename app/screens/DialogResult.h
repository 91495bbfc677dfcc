#pragma once

#include "toolkit/async/SharedFuture.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

// Opens `dialog` (window-modal) and completes when it closes, or after it was destroyed first
// (with its owner): a destroyed dialog emits no `finished`, and an await must not hang. That
// completion is queued, so nothing resumes inside the destruction of the dialog and its owner.
// Answers the dialog while it still lives, else null.
template <typename Dialog> QCoro::Task<QPointer<Dialog>> awaitDialog(Dialog* dialog) {
    QPointer<Dialog> guard(dialog);
    toolkit::Promise<void> closed;
    QObject::connect(dialog, &QDialog::finished, dialog, [closed]() mutable { closed.setValue(); });
    QObject::connect(dialog, &QObject::destroyed, [closed]() mutable {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [closed]() mutable { closed.setValue(); },
            Qt::QueuedConnection);
    });
    dialog->open();
    co_await closed.future().toTask();
    co_return guard;
}
