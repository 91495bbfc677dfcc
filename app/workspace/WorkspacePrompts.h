#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

// What the workspace engine asks of the screen it is bound to: a widget to put dialogs over,
// the takeover question and short notices. The screen supplies it; tests answer it.
class WorkspacePrompts {
public:
    virtual ~WorkspacePrompts() = default;

    // Where dialogs and notices appear, and whose locale chooses their language; may be null.
    virtual QPointer<QWidget> dialogContext() const = 0;
    // "A live session is already using this account": true to take the session over here.
    // A dismissed question counts as no.
    virtual QCoro::Task<bool> confirmTakeover() = 0;
    // A transient notice (snack bar).
    virtual void showNotice(const QString& text) = 0;
};
