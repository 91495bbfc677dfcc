#pragma once

#include <QCoroTask>

#include <QWidget>
#include <exception>

class LoginEmailForm;
class LoginLinkLine;
class ProgressSpinner;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace toolkit::state {
class ProviderContainer;
}

// The screen shown while nobody is signed in: Google sign-in through the browser, e-mail and
// password sign-in, the registration, terms and privacy pages, deletion notices and the
// recovery of an account in its deletion recovery period. It only asks the sign-in state to sign
// in; a success changes the sign-in status and the gate replaces the screen. The password lives in
// its field until a sign-in takes it, which clears the field.
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    explicit LoginScreen(toolkit::state::ProviderContainer& container, QWidget* parent = nullptr);
    ~LoginScreen() override;

    bool isLoading() const { return m_isLoading; }
    bool isGoogleSignInPending() const { return m_googleSignInPending; }
    bool isEmailFormShown() const { return m_showEmailForm; }
    const QString& errorMessage() const { return m_errorMessage; }

    const QString& email() const { return m_email; }

    // The first call shows the e-mail form; later calls check it and sign in.
    void login();
    void loginWithGoogle();
    void cancelGoogleLogin();
    // Asks how to recover an account in its deletion recovery period, then recovers it.
    void recoverDeletion();

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Page { registration, terms, privacy };

    QCoro::Task<void> signInWithEmail(QString email, QString password);
    QCoro::Task<void> signInWithGoogle();
    // The texts of a sign-in's outcome: a prefix for an error's text, and the sentence for a
    // refused sign-in, each in English and Chinese.
    struct SignInTexts {
        QString errorEn;
        QString errorZh;
        QString failedEn;
        QString failedZh;
    };
    void showSignInOutcome(bool signedIn, const std::exception_ptr& failure,
                           const SignInTexts& texts);
    QCoro::Task<void> openPage(Page page);
    QCoro::Task<void> runRecovery();
    void setLoading(bool loading);
    void setErrorMessage(const QString& message);
    void refresh();
    void retranslate();

    toolkit::state::ProviderContainer& m_container;
    bool m_showEmailForm = false;
    bool m_isLoading = false;
    bool m_googleSignInPending = false;
    QString m_errorMessage;
    QString m_email; // the form's last address, or the account restored last

    QVBoxLayout* m_column;
    QLabel* m_title;
    QLabel* m_subtitle;
    QPushButton* m_googleButton;
    QPushButton* m_emailButton;
    QPushButton* m_cancelButton;
    ProgressSpinner* m_spinner;
    LoginEmailForm* m_form;
    QLabel* m_error;
    LoginLinkLine* m_registerLine;
    QPushButton* m_recoverButton;
    LoginLinkLine* m_legalLine;
};
