/*
 * Puts the takeover question in a message box and notices in a snack bar, both over the parent's
 * top-level window. The question is a coroutine: the box's signals fulfil a promise, and the
 * caller resumes with the answer. Without a parent the question counts as refused and notices are
 * dropped.
 */
#include "app/workspace/WorkspaceDialogs.h"

#include "app/gen_l10n/L10n.h"
#include "app/widgets/SnackBar.h"
#include "toolkit/async/SharedFuture.h"

#include <QMessageBox>
#include <QPushButton>

WorkspaceDialogs::WorkspaceDialogs(QWidget* parent)
    : m_parent(parent) {}

QCoro::Task<bool> WorkspaceDialogs::confirmTakeover() {
    if (!m_parent) {
        co_return false;
    }
    const auto text = [this](const char* english, const char* chinese) {
        return L10n::pickForLocaleOf(m_parent, QString::fromUtf8(english),
                                     QString::fromUtf8(chinese));
    };
    auto* box = new QMessageBox(m_parent->window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(text("Live session in use", "已有实时会话"));
    box->setText(text("A live session is already using this account. Stop that session and "
                      "continue here?",
                      "此账号已有实时会话。要停止该会话并在此继续吗？"));
    box->addButton(text("Cancel", "取消"), QMessageBox::RejectRole);
    QPushButton* proceed =
        box->addButton(text("Continue here", "在此继续"), QMessageBox::AcceptRole);
    box->setDefaultButton(proceed);
    // Awaited without a nested event loop: realtime messages keep arriving in order meanwhile.
    toolkit::Promise<bool> answer;
    // Only the proceed button gives true; Cancel, Escape or closing the window gives false.
    QObject::connect(box, &QMessageBox::finished, box, [box, proceed, answer]() mutable {
        answer.setValue(box->clickedButton() == proceed);
    });
    // Covers a box destroyed along with its window before it finished, which would otherwise leave
    // the caller waiting. It also fires after a normal answer, because the box deletes itself on
    // close, so the first value has to win.
    QObject::connect(box, &QObject::destroyed, [answer]() mutable { answer.setValue(false); });
    box->open();
    co_return co_await answer.future();
}

void WorkspaceDialogs::showNotice(const QString& text) {
    if (m_parent) {
        SnackBar::show(m_parent->window(), text);
    }
}
