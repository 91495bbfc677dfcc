#pragma once

#include "app/models/AuthRecoveryNotice.h"

#include <QWidget>

class LoginScreen;
class QLabel;

namespace toolkit::state {
class ProviderContainer;
}

// What the gate shows while signed out: the sign-in screen, topped by a banner when the
// previous sign-in ended and the user has to sign in again.
class SignInColumn : public QWidget {
    Q_OBJECT

public:
    explicit SignInColumn(toolkit::state::ProviderContainer& container, QWidget* parent = nullptr);

    void setNotice(AuthRecoveryNotice notice);
    LoginScreen* loginScreen() const { return m_login; }

private:
    QLabel* m_banner;
    LoginScreen* m_login;
};
