#pragma once

#include "app/workspace/WorkspacePrompts.h"

// The workspace's questions and notices as a message box and a snack bar over `parent`, which
// the workspace screen owns.
class WorkspaceDialogs : public WorkspacePrompts {
public:
    explicit WorkspaceDialogs(QWidget* parent);

    QPointer<QWidget> dialogContext() const override { return m_parent; }
    QCoro::Task<bool> confirmTakeover() override;
    void showNotice(const QString& text) override;

private:
    QPointer<QWidget> m_parent;
};
