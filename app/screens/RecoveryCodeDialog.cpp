/*
 * Builds a prompt with one input line and two buttons and hands its result to a coroutine. A
 * caller awaits ask(), which creates the dialog, waits for it to close and then reads the code the
 * verify button stored. Cancelling stores nothing, so the caller gets the same empty answer as for
 * an input of the wrong length.
 */
#include "app/screens/RecoveryCodeDialog.h"

#include "app/design_system/ButtonVariant.h"
#include "app/gen_l10n/L10n.h"
#include "app/screens/DialogResult.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RecoveryCodeDialog::RecoveryCodeDialog(QWidget* parent)
    : QDialog(parent)
    , m_field(new QLineEdit(this)) {
    setObjectName(QStringLiteral("recovery-code-dialog"));
    const auto pick = [this](const char* en, const char* zh) {
        return L10n::pickForLocaleOf(this, QString::fromUtf8(en), QString::fromUtf8(zh));
    };
    setWindowTitle(pick("Enter email code", "输入邮箱验证码"));
    m_field->setObjectName(QStringLiteral("recovery-code"));
    m_field->setPlaceholderText(pick("8-digit code", "8 位验证码"));
    m_field->setMaxLength(kCodeLength);
    // A hint for on-screen keyboards, not a filter on what can be typed.
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    auto* cancel = new QPushButton(pick("Cancel", "取消"), this);
    cancel->setObjectName(QStringLiteral("recovery-code-cancel"));
    setButtonVariant(cancel, ButtonVariant::text);
    auto* verify = new QPushButton(pick("Verify and recover", "验证并恢复"), this);
    verify->setObjectName(QStringLiteral("recovery-code-verify"));
    setButtonVariant(verify, ButtonVariant::filled);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(verify);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_field);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(verify, &QPushButton::clicked, this, [this] {
        const QString code = m_field->text().trimmed();
        // Trimming comes before the length check: a space followed by seven digits fills the field
        // but trims to seven characters, so no code is stored and the dialog still closes.
        if (code.size() == kCodeLength) {
            m_code = code;
        }
        accept();
    });
    m_field->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<QString>> RecoveryCodeDialog::ask(QWidget* parent) {
    auto* dialog = new RecoveryCodeDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on closing or goes with its parent, so a guarded pointer decides
    // whether its code can still be read.
    const QPointer<RecoveryCodeDialog> closed = co_await awaitDialog(dialog);
    co_return closed ? closed->code() : std::nullopt;
}
