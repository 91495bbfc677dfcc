#pragma once

#include <QCoroTask>
#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;

// Asks how to recover an account in its deletion recovery period: with the password, or with
// a code sent by e-mail. Its texts follow the interface locale.
class AccountRecoveryDialog : public QDialog {
    Q_OBJECT

public:
    struct Answer {
        QString email; // trimmed
        std::optional<QString> password;
        bool useEmailCode = false;
    };

    AccountRecoveryDialog(const QString& email, QWidget* parent);

    const std::optional<Answer>& answer() const { return m_answer; }

    // Shows a dialog over `parent` and answers once it is closed: nothing when it was
    // cancelled, or when `parent` went away first.
    static QCoro::Task<std::optional<Answer>> ask(QWidget* parent, QString email);

private:
    void recoverWithPassword();
    void useEmailCode();

    QLineEdit* m_email;
    QLabel* m_emailMessage;
    QLineEdit* m_password;
    std::optional<Answer> m_answer;
};
