#pragma once

#include "app/models/AuthRecoveryNotice.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The page shown while a stored sign-in waits for the service to confirm it: why, and a way
// out (sign out and in again) or to try again at once. Its texts are Chinese in every
// interface language, but for the explanation of a keychain that cannot be read, which tells
// the user what to do in the interface language.
class PendingConfirmationView : public QWidget {
    Q_OBJECT

public:
    PendingConfirmationView(std::function<void()> onLogout, std::function<void()> onRetry,
                            QWidget* parent = nullptr);

    void setNotice(AuthRecoveryNotice notice);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* m_explanation;
    AuthRecoveryNotice m_notice = AuthRecoveryNotice::none;
};
