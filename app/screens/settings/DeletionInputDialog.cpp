/*
 * Asks for one re-authentication secret in a modal dialog and hands it back as an optional string.
 * The two public entry points differ only in the kind they pass to ask(), which creates the
 * dialog, waits for it to close and takes the answer out. Pressing "Verify" runs verify(), which
 * stores an acceptable text in m_answer and then accepts, and accepting reaches done(), which
 * empties the field. The text therefore has to be copied before the dialog closes. Cancelling
 * never touches m_answer, so it stays empty and the caller gets none.
 */
#include "app/screens/settings/DeletionInputDialog.h"

#include "app/design_system/ButtonVariant.h"
#include "app/screens/DialogResult.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

DeletionInputDialog::DeletionInputDialog(Kind kind, bool chinese, QWidget* parent)
    : QDialog(parent)
    , m_kind(kind)
    , m_field(new QLineEdit(this)) {
    const auto pick = [chinese](const char* en, const char* zh) {
        return QString::fromUtf8(chinese ? zh : en);
    };
    const bool password = kind == Kind::password;
    setObjectName(password ? QStringLiteral("deletion-password-dialog")
                           : QStringLiteral("deletion-code-dialog"));
    setWindowTitle(password ? pick("Verify your identity", "重新验证身份")
                            : pick("Verify your email", "验证邮箱"));
    auto* heading = new QLabel(windowTitle(), this);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(18);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    // Which of the two inputs is built depends on the kind alone; the code variant adds a length
    // limit, a digit filter, a counter and a help text further down.
    auto* label = new QLabel(password ? pick("Orvanta password", "Orvanta 密码")
                                      : pick("8-digit code", "8 位验证码"),
                             this);
    for (QLabel* text : {heading, label}) {
        text->setTextFormat(Qt::PlainText);
    }
    m_field->setObjectName(password ? QStringLiteral("deletion-password")
                                    : QStringLiteral("deletion-code"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(label);
    layout->addWidget(m_field);
    if (password) {
        m_field->setEchoMode(QLineEdit::Password);
    } else {
        m_field->setMaxLength(kCodeLength);
        m_field->setInputMethodHints(Qt::ImhDigitsOnly);
        // The field is the validator's parent and so deletes it.
        m_field->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9 ]*")), m_field));
        m_counter = new QLabel(this);
        m_counter->setObjectName(QStringLiteral("deletion-code-counter"));
        m_counter->setAlignment(Qt::AlignRight);
        auto* help = new QLabel(pick("A code was sent to your verified email and expires in 10 "
                                     "minutes",
                                     "验证码已发送到已验证邮箱，10 分钟内有效"),
                                this);
        help->setWordWrap(true);
        for (QLabel* text : {m_counter, help}) {
            text->setTextFormat(Qt::PlainText);
        }
        layout->addWidget(m_counter);
        layout->addWidget(help);
        // Connected for the code kind only, because the password kind has no counter: m_counter
        // stays null there and updateCounter() would dereference it.
        connect(m_field, &QLineEdit::textChanged, this, &DeletionInputDialog::updateCounter);
        // Fills the counter with "0/8" before the first keystroke, since textChanged has not fired
        // yet.
        updateCounter();
    }

    auto* cancel = new QPushButton(pick("Cancel", "取消"), this);
    cancel->setObjectName(objectName() + QStringLiteral("-cancel"));
    setButtonVariant(cancel, ButtonVariant::text);
    // Without this, "Cancel" would become the default button when it has the focus, and Enter
    // would cancel instead of verify.
    cancel->setAutoDefault(false);
    auto* verifyButton = new QPushButton(pick("Verify", "验证"), this);
    verifyButton->setObjectName(objectName() + QStringLiteral("-verify"));
    setButtonVariant(verifyButton, ButtonVariant::filled);
    verifyButton->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(verifyButton);
    layout->addSpacing(12);
    layout->addLayout(row);
    setMinimumWidth(360);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(verifyButton, &QPushButton::clicked, this, &DeletionInputDialog::verify);
    m_field->setFocus(Qt::OtherFocusReason);
}

// Closes the dialog whether or not the text is acceptable; the caller tells the cases apart by
// m_answer. For a code, "12345678" is stored, while "1234567 " trims to seven characters and
// leaves the answer empty. A password is never trimmed, as blanks may belong to it.
void DeletionInputDialog::verify() {
    const QString text = m_field->text();
    if (m_kind == Kind::password) {
        if (!text.isEmpty()) {
            m_answer = text;
        }
    } else if (text.trimmed().size() == kCodeLength) {
        m_answer = text.trimmed();
    }
    accept();
}

// Accept and reject both end here, so the field is emptied on either way out. For a code, clearing
// also fires textChanged and sets the counter back.
void DeletionInputDialog::done(int result) {
    // The typed secret leaves the widget as soon as the dialog closes.
    m_field->clear();
    QDialog::done(result);
}

void DeletionInputDialog::updateCounter() {
    m_counter->setText(QStringLiteral("%1/%2").arg(m_field->text().size()).arg(kCodeLength));
}

QCoro::Task<std::optional<QString>> DeletionInputDialog::askPassword(QWidget* parent,
                                                                     bool chinese) {
    return ask(Kind::password, parent, chinese);
}

QCoro::Task<std::optional<QString>> DeletionInputDialog::askEmailCode(QWidget* parent,
                                                                      bool chinese) {
    return ask(Kind::emailCode, parent, chinese);
}

QCoro::Task<std::optional<QString>> DeletionInputDialog::ask(Kind kind, QWidget* parent,
                                                             bool chinese) {
    auto* dialog = new DeletionInputDialog(kind, chinese, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The pointer is guarded because the dialog can be destroyed before the coroutine resumes, for
    // example together with its parent; the answer is then none.
    const QPointer<DeletionInputDialog> closed = co_await awaitDialog(dialog);
    std::optional<QString> answer = closed ? closed->answer() : std::nullopt;
    if (closed) {
        // The answer is copied out first and then dropped from the dialog, which may live on for a
        // moment until Qt deletes it.
        closed->m_answer.reset();
    }
    co_return answer;
}
