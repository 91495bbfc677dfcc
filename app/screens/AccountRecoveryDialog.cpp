/*
 * Collects an e-mail address and a choice of recovery, and makes no request itself. The
 * constructor builds the form and connects its buttons. `recoverWithPassword` and `useEmailCode`
 * check the input, store `m_answer` and accept; cancelling leaves `m_answer` empty. `ask` shows
 * the dialog and hands that answer to the caller, so an answer must be stored before `accept` is
 * called.
 */
#include "app/screens/AccountRecoveryDialog.h"

#include "app/design_system/ButtonVariant.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"
#include "app/screens/DialogResult.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AccountRecoveryDialog::AccountRecoveryDialog(const QString& email, QWidget* parent)
    : QDialog(parent)
    , m_email(new QLineEdit(email, this))
    , m_emailMessage(new QLabel(this))
    , m_password(new QLineEdit(this)) {
    setObjectName(QStringLiteral("account-recovery-dialog"));
    // Picks one of two UTF-8 texts for this dialog's locale. It runs only during construction, so
    // these texts do not change while the dialog is open.
    const auto pick = [this](const char* en, const char* zh) {
        return L10n::pickForLocaleOf(this, QString::fromUtf8(en), QString::fromUtf8(zh));
    };
    setWindowTitle(pick("Recover deactivated account", "恢复待删除账号"));
    auto* title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("account-recovery-title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* line = new QLabel(pick("Available only during the 7-day recovery period for immediate "
                                 "deletion.",
                                 "仅可在立即删除的 7 天恢复期内操作。"),
                            this);
    line->setObjectName(QStringLiteral("account-recovery-line"));
    line->setWordWrap(true);
    // A QLabel guesses the format by default, so text that looks like markup would be rendered as
    // rich text.
    for (QLabel* label : {title, line, m_emailMessage}) {
        label->setTextFormat(Qt::PlainText);
    }
    m_email->setObjectName(QStringLiteral("account-recovery-email"));
    m_email->setPlaceholderText(pick("Email", "邮箱"));
    // Hints only guide input methods such as on-screen keyboards; they validate nothing, so both
    // handlers test the address themselves.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_emailMessage->setObjectName(QStringLiteral("account-recovery-email-message"));
    QPalette palette = m_emailMessage->palette();
    palette.setColor(QPalette::WindowText, OrvantaTokens::of(parent).danger);
    m_emailMessage->setPalette(palette);
    // Hidden until `recoverWithPassword` finds a bad address, so it takes no room in the layout
    // before that.
    m_emailMessage->hide();
    m_password->setObjectName(QStringLiteral("account-recovery-password"));
    m_password->setPlaceholderText(pick("Password", "密码"));
    m_password->setEchoMode(QLineEdit::Password);

    auto* cancel = new QPushButton(pick("Cancel", "取消"), this);
    cancel->setObjectName(QStringLiteral("account-recovery-cancel"));
    auto* code = new QPushButton(pick("Use email code", "使用邮箱验证码"), this);
    code->setObjectName(QStringLiteral("account-recovery-use-code"));
    for (QPushButton* button : {cancel, code}) {
        setButtonVariant(button, ButtonVariant::text);
        // Buttons in a QDialog are auto-default, and a focused one would take over the Enter key.
        // Turning this off keeps Enter in the fields on the password button, the default set
        // below.
        button->setAutoDefault(false);
    }
    auto* recover = new QPushButton(pick("Recover with password", "使用密码恢复"), this);
    recover->setObjectName(QStringLiteral("account-recovery-with-password"));
    setButtonVariant(recover, ButtonVariant::filled);
    recover->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(code);
    buttons->addWidget(recover);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(line);
    layout->addSpacing(12);
    layout->addWidget(m_email);
    layout->addWidget(m_emailMessage);
    layout->addWidget(m_password);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    setMinimumWidth(400);

    // Rejecting stores nothing, so `ask` answers with an empty optional.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(code, &QPushButton::clicked, this, &AccountRecoveryDialog::useEmailCode);
    connect(recover, &QPushButton::clicked, this, &AccountRecoveryDialog::recoverWithPassword);
}

void AccountRecoveryDialog::recoverWithPassword() {
    // Only the presence of an @ is tested: "name@host" passes and "name" does not. The message is
    // rewritten on each try, so one from an earlier try disappears once the address passes.
    const bool emailValid = m_email->text().contains(QLatin1Char('@'));
    m_emailMessage->setText(emailValid
                                ? QString()
                                : L10n::pickForLocaleOf(this, QStringLiteral("Enter a valid email"),
                                                        QStringLiteral("请输入有效邮箱")));
    m_emailMessage->setVisible(!emailValid);
    // An empty password also stops here, but without a message of its own.
    if (!emailValid || m_password->text().isEmpty()) {
        return;
    }
    // The address is trimmed, so " a@b " is stored as "a@b". The password is kept exactly as
    // typed, since spaces may be part of it.
    m_answer = Answer{m_email->text().trimmed(), m_password->text(), false};
    // Emptied after the copy into `m_answer`, so the field no longer holds the password once the
    // dialog closes.
    m_password->clear();
    accept();
}

void AccountRecoveryDialog::useEmailCode() {
    // No field messages here: the code needs only an address.
    const QString email = m_email->text().trimmed();
    // Returns without feedback and leaves the dialog open. The password field is not looked at.
    if (!email.contains(QLatin1Char('@'))) {
        return;
    }
    // The password stays unset, even if one was typed, and the flag marks the choice of a code.
    m_answer = Answer{email, std::nullopt, true};
    accept();
}

QCoro::Task<std::optional<AccountRecoveryDialog::Answer>>
AccountRecoveryDialog::ask(QWidget* parent, QString email) {
    auto* dialog = new AccountRecoveryDialog(email, parent);
    // The dialog deletes itself after closing, so no caller has to free it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The pointer is null if the parent was destroyed first and took the dialog with it; that
    // reads as a cancelled dialog. Otherwise the answer is copied out before the dialog goes.
    const QPointer<AccountRecoveryDialog> closed = co_await awaitDialog(dialog);
    co_return closed ? closed->answer() : std::nullopt;
}
