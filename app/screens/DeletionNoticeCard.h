#pragma once

#include "app/models/account/AccountDeletionNoticeState.h"

#include <QFrame>

class QLabel;

// A bordered card with an icon and one line about where the deletion of this installation's
// account stands. Its texts follow the interface locale.
class DeletionNoticeCard : public QFrame {
    Q_OBJECT

public:
    explicit DeletionNoticeCard(QWidget* parent = nullptr);

    void setState(AccountDeletionNoticeState state);
    QString text() const;

private:
    QLabel* m_icon;
    QLabel* m_text;
};
