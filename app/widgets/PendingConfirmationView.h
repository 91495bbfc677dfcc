#pragma once

#include "app/models/AuthRecoveryNotice.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The page shown while a stored sign-in waits for the service to confirm it: why, and a way
// out (sign out and in again) or to try again at once. Its texts are Chinese in every
// interface language.
class PendingConfirmationView : public QWidget {
    Q_OBJECT

public:
    PendingConfirmationView(std::function<void()> onLogout, std::function<void()> onRetry,
                            QWidget* parent = nullptr);

    void setNotice(AuthRecoveryNotice notice);

private:
    QLabel* m_explanation;
};
