#pragma once

#include <QWidget>

class ProgressSpinner;
class QLabel;
class QLineEdit;
class QPushButton;

// The e-mail sign-in form: e-mail and password fields and the Login button. It checks its
// fields only when asked to, and gives the password out once: taking it clears the field.
class LoginEmailForm : public QWidget {
    Q_OBJECT

public:
    explicit LoginEmailForm(QWidget* parent = nullptr);

    // Shows the field messages and answers whether both fields are acceptable.
    bool validate();
    QString email() const;
    QString takePassword();
    // While loading the Login button is disabled and shows a spinner instead of its label.
    void setLoading(bool loading);
    void focusEmail();
    void retranslate();

Q_SIGNALS:
    void submitted();

protected:
    void changeEvent(QEvent* event) override;

private:
    void showMessage(QLabel* label, const QString& message);

    QLineEdit* m_email;
    QLabel* m_emailMessage;
    QLineEdit* m_password;
    QLabel* m_passwordMessage;
    QPushButton* m_submit;
    ProgressSpinner* m_spinner;
    bool m_loading = false;
};
