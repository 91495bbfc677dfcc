/*
 * Collects an e-mail address and a password and signals when the user wants to submit them. The
 * form does not sign in by itself: its owner reacts to submitted() by calling validate(), then
 * reads the address and takes the password, and brackets the work with setLoading(). The m_loading
 * flag decides the button's label and whether Return submits.
 */
#include "app/screens/LoginEmailForm.h"

#include "app/design_system/ButtonVariant.h"
#include "app/design_system/OrvantaTokens.h"
#include "app/gen_l10n/L10n.h"
#include "app/widgets/ProgressSpinner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds the small red line under a field. It starts hidden, so it takes no room in the layout
// until showMessage() gives it a text.
QLabel* loginFieldMessage(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, OrvantaTokens::of(parent).danger);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->hide();
    return label;
}

} // namespace

// The spinner is a child of the button, so m_submit has to be initialised before m_spinner; the
// order of the members in the class ensures this.
LoginEmailForm::LoginEmailForm(QWidget* parent)
    : QWidget(parent)
    , m_email(new QLineEdit(this))
    , m_emailMessage(loginFieldMessage(this, QStringLiteral("login-email-message")))
    , m_password(new QLineEdit(this))
    , m_passwordMessage(loginFieldMessage(this, QStringLiteral("login-password-message")))
    , m_submit(new QPushButton(this))
    , m_spinner(new ProgressSpinner(true, m_submit)) {
    setObjectName(QStringLiteral("login-email-form"));
    m_email->setObjectName(QStringLiteral("login-email"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_password->setObjectName(QStringLiteral("login-password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                    Qt::ImhNoPredictiveText);
    m_submit->setObjectName(QStringLiteral("login-submit"));
    setButtonVariant(m_submit, ButtonVariant::filled);
    m_submit->setMinimumHeight(40);
    // A layout inside the button keeps the spinner centred over it at whatever width the button
    // gets.
    auto* spinnerLayout = new QHBoxLayout(m_submit);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_email);
    layout->addWidget(m_emailMessage);
    layout->addSpacing(8);
    layout->addWidget(m_password);
    layout->addWidget(m_passwordMessage);
    layout->addSpacing(12);
    layout->addWidget(m_submit);

    connect(m_submit, &QPushButton::clicked, this, &LoginEmailForm::submitted);
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        // Disabling the button stops clicks but not the Return key in the password field, so a
        // submission during loading has to be held back here.
        if (!m_loading) {
            Q_EMIT submitted();
        }
    });
    retranslate();
}

bool LoginEmailForm::validate() {
    const QString email = m_email->text();
    // A light check that only asks for an "@" somewhere: "a@b" passes, while "ab" and an empty
    // field do not. Whether the address exists is left to the sign-in.
    const bool emailValid = !email.isEmpty() && email.contains(QLatin1Char('@'));
    const bool passwordValid = !m_password->text().isEmpty();
    // Both messages are updated before the result is returned, so two bad fields are reported
    // together, and a field that has been corrected loses its message.
    showMessage(m_emailMessage,
                emailValid
                    ? QString()
                    : L10n::pickFor(this, QStringLiteral("Please enter a valid email address"),
                                    QStringLiteral("请输入有效的邮箱地址")));
    showMessage(m_passwordMessage,
                passwordValid ? QString()
                              : L10n::pickFor(this, QStringLiteral("Please enter password"),
                                              QStringLiteral("请输入密码")));
    return emailValid && passwordValid;
}

void LoginEmailForm::showMessage(QLabel* label, const QString& message) {
    label->setText(message);
    // An empty message hides the label, which is how validate() clears an earlier complaint.
    label->setVisible(!message.isEmpty());
}

QString LoginEmailForm::email() const {
    return m_email->text();
}

QString LoginEmailForm::takePassword() {
    // The copy is made before the field is cleared and keeps its text. A second call returns an
    // empty string until the user types again.
    QString password = m_password->text();
    m_password->clear();
    return password;
}

void LoginEmailForm::setLoading(bool loading) {
    // Set before retranslate(), which reads the flag to choose between the label and an empty
    // text.
    m_loading = loading;
    m_submit->setEnabled(!loading);
    m_spinner->setVisible(loading);
    retranslate();
}

void LoginEmailForm::focusEmail() {
    m_email->setFocus(Qt::OtherFocusReason);
}

void LoginEmailForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void LoginEmailForm::retranslate() {
    m_email->setPlaceholderText(
        L10n::pickFor(this, QStringLiteral("Email"), QStringLiteral("邮箱")));
    // The fields have no separate labels, so the placeholder also serves as the name that screen
    // readers announce.
    m_email->setAccessibleName(m_email->placeholderText());
    m_password->setPlaceholderText(
        L10n::pickFor(this, QStringLiteral("Password"), QStringLiteral("密码")));
    m_password->setAccessibleName(m_password->placeholderText());
    // The label is left out during loading because the spinner sits in the same place. A language
    // change in the meantime goes through here too and keeps it empty.
    m_submit->setText(m_loading
                          ? QString()
                          : L10n::pickFor(this, QStringLiteral("Login"), QStringLiteral("登录")));
}
